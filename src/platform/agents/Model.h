#pragma once
// A trained policy as a TorchScript archive: observations [B, inputs] in, action means [B, outputs] out,
// with the input normaliser frozen inside, so the agents hand it their raw observations. The archive's
// forward is compiled into it: any TorchScript loader runs it on its own.

#include <agents/Policy.h>

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace agents {

// One fully connected layer; `weight` is outputs rows of inputs floats.
struct DenseLayer {
    int inputs = 0;
    int outputs = 0;
    std::vector<float> weight;
    std::vector<float> bias;
};

// What a model archive holds: x = (observation - observationMean) / observationScale, then the layers
// with tanh between them and none after the last.
struct PolicyNetwork {
    std::vector<float> observationMean;
    std::vector<float> observationScale;
    std::vector<DenseLayer> layers;
};

class Model {
  public:
    struct Loaded {
        std::shared_ptr<Model> model;  // null when refused
        std::string error;             // why it was refused
    };
    // Loads an archive and probes it with one zero observation: a missing or unreadable file, or a probe
    // whose answer is not a finite [1, outputs], is refused.
    static Loaded Load(const std::filesystem::path& file, int inputs, int outputs);

    ~Model();
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    int inputs() const { return inputs_; }
    int outputs() const { return outputs_; }
    // One forward pass: observations holds B rows of inputs(), actions receives B rows of outputs().
    void Forward(std::span<const float> observations, std::span<float> actions) const;

  private:
    struct Impl;
    Model(std::unique_ptr<Impl> impl, int inputs, int outputs);
    std::unique_ptr<Impl> impl_;
    int inputs_;
    int outputs_;
};

// Writes the archive of a network. Throws std::runtime_error when the file cannot be written or the
// layer sizes do not chain.
void SaveModel(const PolicyNetwork& network, const std::filesystem::path& file);

// The threads the tensor library may use for one operation and between operations. Game roles use one,
// so that inference stays on the main loop.
void SetTensorThreads(int threads);

// Decides with a model: one forward pass per batch.
class ModelPolicy : public Policy {
  public:
    explicit ModelPolicy(std::shared_ptr<const Model> model) : model_(std::move(model)) {}
    void Decide(std::span<const DecisionRequest> requests, std::span<const float> observations,
                std::span<float> actions) override {
        model_->Forward(observations, actions);
    }

  private:
    std::shared_ptr<const Model> model_;
};

}  // namespace agents
