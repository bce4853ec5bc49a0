// Policy archives: what is written is what a plain TorchScript load runs, batched or not, and a bad
// archive is refused with its reason.

#include <agents/Model.h>

#include <gtest/gtest.h>

#include "support/TempDir.h"

#include <cmath>
#include <fstream>

namespace {

// 4 -> 3 -> 2 with a normaliser that is not the identity.
agents::PolicyNetwork SmallNetwork() {
    agents::PolicyNetwork n;
    // Inputs become (x - mean) / scale. For the first one, 0.6 gives (0.6 - 0.1) / 2 = 0.25, so an
    // archive that left out this step would give visibly different results.
    n.observationMean = {0.1f, -0.2f, 0, 1};
    n.observationScale = {2, 1, 0.5f, 4};
    agents::DenseLayer hidden{4, 3, {}, {0.1f, -0.1f, 0.2f}};
    // Twelve weights for 4 inputs times 3 outputs, rising from -0.3 to 0.25, so that both signs
    // occur.
    for (int i = 0; i < 12; ++i)
        hidden.weight.push_back(0.05f * static_cast<float>(i) - 0.3f);
    agents::DenseLayer out{3, 2, {1, -2, 0.5f, -1, 0.25f, 3}, {0.01f, -0.02f}};
    n.layers = {hidden, out};
    return n;
}

// The same computation by hand.
std::vector<float> ByHand(const agents::PolicyNetwork& n, std::vector<float> x) {
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (x[i] - n.observationMean[i]) / n.observationScale[i];
    for (size_t l = 0; l < n.layers.size(); ++l) {
        const agents::DenseLayer& d = n.layers[l];
        std::vector<float> y(d.outputs);
        // Weights are stored output by output: in the last layer, with 3 inputs, those of output 1
        // start at index 3. Results go to y, because each output needs the untouched x.
        for (int o = 0; o < d.outputs; ++o) {
            float s = d.bias[o];
            for (int i = 0; i < d.inputs; ++i)
                s += d.weight[o * d.inputs + i] * x[i];
            // Hidden layers pass through tanh; the last layer stays linear.
            y[o] = l + 1 < n.layers.size() ? std::tanh(s) : s;
        }
        x = y;
    }
    return x;
}

class ModelTest : public ::testing::Test {
  protected:
    std::filesystem::path dir = testing_support::FreshTempDir("model");
};

TEST_F(ModelTest, WrittenArchiveRunsAsComputedAndABatchEqualsSingleRows) {
    const agents::PolicyNetwork n = SmallNetwork();
    const auto file = dir / "policy.pt";
    agents::SaveModel(n, file);
    const agents::Model::Loaded loaded = agents::Model::Load(file, 4, 2);
    // The model is used right below, so a failed load has to stop the test here, with its error
    // shown.
    ASSERT_TRUE(loaded.model) << loaded.error;

    const std::vector<std::vector<float>> rows = {{0.6f, -0.8f, 0, 2.5f}, {0, 0, 1, 0.01f}, {-1, 0, 0, 0}};
    // The rows are laid end to end: 3 rows of 4 inputs give 12 values, and 6 outputs come back.
    // Forward gets no row count, only the two buffers.
    std::vector<float> batch;
    for (const auto& r : rows)
        batch.insert(batch.end(), r.begin(), r.end());
    std::vector<float> batched(rows.size() * 2);
    loaded.model->Forward(batch, batched);
    for (size_t i = 0; i < rows.size(); ++i) {
        std::vector<float> single(2);
        loaded.model->Forward(rows[i], single);
        const std::vector<float> expected = ByHand(n, rows[i]);
        for (int k = 0; k < 2; ++k) {
            // The hand computation may round differently from the library, hence the tolerance.
            // Batch and single row come from the same model and are held to the tighter float
            // comparison.
            EXPECT_NEAR(single[k], expected[k], 1e-5f) << "row " << i;
            EXPECT_FLOAT_EQ(batched[i * 2 + k], single[k]) << "row " << i;
        }
    }
}

TEST_F(ModelTest, BadArchivesAreRefusedWithTheirReason) {
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // file is loaded.
    std::ofstream(dir / "garbage.pt") << "not an archive";
    agents::SaveModel(SmallNetwork(), dir / "policy.pt");
    // This network is consistent in itself and is saved without complaint; it is refused only on
    // loading, where two outputs are asked for and it has three.
    agents::PolicyNetwork wide = SmallNetwork();
    wide.layers.back() = agents::DenseLayer{3, 3, std::vector<float>(9, 0.1f), {0, 0, 0}};
    agents::SaveModel(wide, dir / "wide.pt");
    agents::PolicyNetwork nan = SmallNetwork();
    // Saving accepts the value that is not a number, so finding it is up to Load.
    nan.layers.back().bias[1] = std::nanf("");
    agents::SaveModel(nan, dir / "nan.pt");

    struct Case {
        const char* file;
        int inputs;
        const char* reason;
    };
    const Case cases[] = {
        {"missing.pt", 4, "no such file"}, {"garbage.pt", 4, ""}, {"wide.pt", 4, "not [1, 2]"},
        {"nan.pt", 4, "not finite"},       {"policy.pt", 5, ""},  // the probe does not fit the network
    };
    for (const Case& c : cases) {
        // Load reports failure through its result: no model, and a reason that fits on one line.
        const agents::Model::Loaded loaded = agents::Model::Load(dir / c.file, c.inputs, 2);
        EXPECT_FALSE(loaded.model) << c.file;
        EXPECT_FALSE(loaded.error.empty()) << c.file;
        EXPECT_NE(loaded.error.find(c.reason), std::string::npos) << c.file << ": " << loaded.error;
        EXPECT_EQ(loaded.error.find('\n'), std::string::npos) << c.file << ": one line";
    }
}

TEST_F(ModelTest, LayersThatDoNotChainAreNotWritten) {
    agents::PolicyNetwork n = SmallNetwork();
    // The layer before gives three outputs, so a last layer that expects four cannot follow it.
    n.layers.back().inputs = 4;
    EXPECT_THROW(agents::SaveModel(n, dir / "bad.pt"), std::runtime_error);
    // The check has to come before the file is created, so that a refused network leaves nothing
    // behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "bad.pt"));
}

}  // namespace
