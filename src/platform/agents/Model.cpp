// The only file of the game that includes the tensor library's script layer: loading, running and
// writing policy archives.
#include <agents/Model.h>

#include <ATen/Parallel.h>
#include <torch/csrc/jit/python/update_graph_executor_opt.h>
#include <torch/script.h>

#include <cmath>
#include <sstream>
#include <stdexcept>

namespace agents {

struct Model::Impl {
    // Mutable because the module's forward is not const, while Model::Forward is.
    mutable torch::jit::Module module;
};

namespace {

// from_blob only borrows the vector's memory; the clone gives the tensor its own copy, which
// outlives the vector. The shape must account for exactly values.size() floats, since from_blob
// cannot check it.
torch::Tensor ToTensor(const std::vector<float>& values, std::vector<int64_t> shape) {
    return torch::from_blob(const_cast<float*>(values.data()), shape, torch::kFloat32).clone();
}

// The forward of an archive with `layers` layers, in TorchScript.
std::string ForwardSource(size_t layers) {
    std::ostringstream s;
    s << "def forward(self, obs: Tensor) -> Tensor:\n"
      << "    x = (obs - self.obs_mean) / self.obs_scale\n";
    // Two layers give addmm with b0 and w0, tanh, then addmm with b1 and w1. Observations are rows
    // and weights are [outputs, inputs], hence the transpose. The names must match the buffers
    // SaveModel registers.
    for (size_t i = 0; i < layers; ++i) {
        s << "    x = torch.addmm(self.b" << i << ", x, self.w" << i << ".t())\n";
        if (i + 1 < layers)
            s << "    x = torch.tanh(x)\n";
    }
    s << "    return x\n";
    return s.str();
}

}  // namespace

Model::Model(std::unique_ptr<Impl> impl, int inputs, int outputs)
    : impl_(std::move(impl)), inputs_(inputs), outputs_(outputs) {}
// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
Model::~Model() = default;

Model::Loaded Model::Load(const std::filesystem::path& file, int inputs, int outputs) {
    // The error_code overload makes a failed file query count as a missing file instead of
    // throwing.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        return {nullptr, "no such file"};
    auto impl = std::make_unique<Impl>();
    // A policy is a few small matrix products: the graph executor's profiling and fusion passes cost
    // more than they save, and would make the first decisions of a match slow.
    torch::jit::setGraphExecutorOptimize(false);
    try {
        impl->module = torch::jit::load(file.string(), torch::kCPU);
        impl->module.eval();
        c10::InferenceMode guard;
        const torch::Tensor probe = torch::zeros({1, inputs});
        const c10::IValue answer = impl->module.forward({probe});
        if (!answer.isTensor())
            return {nullptr, "its forward does not return a tensor"};
        const torch::Tensor out = answer.toTensor();
        // The rank is tested first, because asking a one-dimensional tensor for size(1) throws.
        // With 2 outputs expected, an answer of [1, 3] is refused with both shapes in the message.
        if (out.dim() != 2 || out.size(0) != 1 || out.size(1) != outputs) {
            std::ostringstream shape;
            shape << out.sizes();
            return {nullptr,
                    "its forward answers " + shape.str() + ", not [1, " + std::to_string(outputs) + "]"};
        }
        // NaN times zero is still NaN, so even the zero probe brings out a NaN weight.
        if (!torch::isfinite(out).all().item<bool>())
            return {nullptr, "its forward answers values that are not finite"};
    } catch (const std::exception& e) {
        std::string what = e.what();
        // The library's messages carry a stack trace after the first line.
        if (auto nl = what.find('\n'); nl != std::string::npos)
            what.resize(nl);
        return {nullptr, what};
    }
    // The constructor is private, so std::make_shared cannot be used.
    return {std::shared_ptr<Model>(new Model(std::move(impl), inputs, outputs)), {}};
}

void Model::Forward(std::span<const float> observations, std::span<float> actions) const {
    // The row count comes from the input's length: 12 floats at 4 inputs make a batch of 3. An
    // empty input leaves the actions untouched.
    const int64_t batch = static_cast<int64_t>(observations.size()) / inputs_;
    if (batch == 0)
        return;
    c10::InferenceMode guard;
    // Borrows the caller's floats without a copy, which holds because the tensor is used only
    // during this call.
    const torch::Tensor in =
        torch::from_blob(const_cast<float*>(observations.data()), {batch, inputs_}, torch::kFloat32);
    // The conversion guarantees dense, row-ordered floats, which the raw copy below relies on.
    const torch::Tensor out = impl_->module.forward({in}).toTensor().to(torch::kFloat32).contiguous();
    // Bounded by both sides, so a short actions span receives just the leading values.
    const size_t n = std::min(actions.size(), static_cast<size_t>(out.numel()));
    std::copy_n(out.data_ptr<float>(), n, actions.begin());
}

void SaveModel(const PolicyNetwork& network, const std::filesystem::path& file) {
    if (network.layers.empty())
        throw std::runtime_error("a policy needs at least one layer");
    const auto inputs = static_cast<int64_t>(network.layers.front().inputs);
    if (network.observationMean.size() != static_cast<size_t>(inputs) ||
        network.observationScale.size() != static_cast<size_t>(inputs))
        throw std::runtime_error("the normaliser does not match the first layer's inputs");
    torch::jit::Module m("PuzzlerPolicy");
    m.register_buffer("obs_mean", ToTensor(network.observationMean, {inputs}));
    m.register_buffer("obs_scale", ToTensor(network.observationScale, {inputs}));
    // Starts at the first layer's own inputs, so that layer passes the chain test. After it, 4 to
    // 32 followed by 32 to 2 chains, while 4 to 32 followed by 16 to 2 throws.
    int previous = network.layers.front().inputs;
    for (size_t i = 0; i < network.layers.size(); ++i) {
        const DenseLayer& l = network.layers[i];
        if (l.inputs != previous || l.weight.size() != static_cast<size_t>(l.inputs) * l.outputs ||
            l.bias.size() != static_cast<size_t>(l.outputs))
            throw std::runtime_error("layer " + std::to_string(i) + " does not chain");
        m.register_buffer("w" + std::to_string(i), ToTensor(l.weight, {l.outputs, l.inputs}));
        m.register_buffer("b" + std::to_string(i), ToTensor(l.bias, {l.outputs}));
        previous = l.outputs;
    }
    // The script reads the buffers as attributes of self, so they must be registered before it is
    // compiled.
    m.define(ForwardSource(network.layers.size()));
    try {
        m.save(file.string());
    } catch (const std::exception& e) {
        std::string what = e.what();
        if (auto nl = what.find('\n'); nl != std::string::npos)
            what.resize(nl);
        throw std::runtime_error(file.string() + ": " + what);
    }
}

// The count for one operation follows each call, but the count between operations is attempted
// only on the first call; later values do not change it.
void SetTensorThreads(int threads) {
    at::set_num_threads(threads);
    // The inter-op pool can be sized only once, before its first use.
    static const bool interopSet = [threads] {
        try {
            // Throws if the pool is already sized or running; the size it has then stays.
            at::set_num_interop_threads(threads);
        } catch (const std::exception&) {
        }
        return true;
    }();
    (void)interopSet;
}

}  // namespace agents
