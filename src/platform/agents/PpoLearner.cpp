// The trainer's only file on the tensor library's autograd and optimiser.
#include <agents/PpoLearner.h>

#include <torch/optim/adam.h>
// Needs the tensor types declared before it.
#include <torch/nn/utils/clip_grad.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace agents {

namespace {

constexpr double kLogSqrtTwoPi = 0.91893853320467274178;  // log(sqrt(2π))
constexpr double kNormalizerEpsilon = 1e-8;
// The normaliser divides by no less: a rollout of a few long episodes sees nearly constant directions,
// and dividing by their tiny spread would blow the inputs up into the saturated range of tanh.
constexpr double kLeastScale = 0.5;
// A hundredth of the other layers' gain keeps the first means close to zero whatever the
// observation, so early exploration comes mainly from logStd.
constexpr float kLastPolicyLayerGain = 0.01f;

// A layer's weight [outputs, inputs] and bias, initialised with a gain over sqrt(inputs).
struct Layer {
    torch::Tensor weight, bias;
    // The scaling comes before requires_grad_, so the weight is a leaf tensor, the only kind the
    // optimiser accepts. With 4 inputs and a gain of 1 the weights start with a spread of 0.5.
    Layer(int inputs, int outputs, float gain)
        : weight((torch::randn({outputs, inputs}) * (gain / std::sqrt(static_cast<float>(inputs))))
                     .requires_grad_()),
          bias(torch::zeros({outputs}).requires_grad_()) {}
    torch::Tensor operator()(const torch::Tensor& x) const { return torch::addmm(bias, x, weight.t()); }
};

struct Mlp {
    std::vector<Layer> layers;
    Mlp(int inputs, int hidden, int outputs, float lastGain)
        : layers{Layer(inputs, hidden, 1), Layer(hidden, hidden, 1), Layer(hidden, outputs, lastGain)} {}
    // Must compute the same as the script ForwardSource writes in Model.cpp, tanh between layers
    // and none after the last, because Export hands over the weights but not the formula.
    torch::Tensor operator()(torch::Tensor x) const {
        for (size_t i = 0; i < layers.size(); ++i) {
            x = layers[i](x);
            if (i + 1 < layers.size())
                x = torch::tanh(x);
        }
        return x;
    }
    // Copied tensors are handles to the same storage, so clipping and stepping the collected list
    // changes the network's own parameters.
    void Collect(std::vector<torch::Tensor>& out) const {
        for (const Layer& l : layers) {
            out.push_back(l.weight);
            out.push_back(l.bias);
        }
    }
};

// A view of the caller's floats, not a copy: 6 values at width 3 become [2, 3]. The memory must
// outlive the tensor.
torch::Tensor Rows(std::span<const float> values, int64_t width) {
    return torch::from_blob(const_cast<float*>(values.data()),
                            {static_cast<int64_t>(values.size()) / width, width}, torch::kFloat32);
}

// The shape is [n], not [n, 1]: subtracting one from the other would broadcast to [n, n] without
// an error. It borrows the vector's memory, as Rows does.
torch::Tensor Column(const std::vector<float>& values) {
    return torch::from_blob(const_cast<float*>(values.data()), {static_cast<int64_t>(values.size())},
                            torch::kFloat32);
}

// Sums the log densities of independent Gaussians over the actions, giving one value per row. Two
// actions exactly at their means with logStd 0 give 2 * -0.919 = -1.838.
torch::Tensor LogProb(const torch::Tensor& actions, const torch::Tensor& mean, const torch::Tensor& logStd) {
    const torch::Tensor z = (actions - mean) * torch::exp(-logStd);
    return (-0.5 * z * z - logStd - kLogSqrtTwoPi).sum(1);
}

// With clip 0.2, a ratio of 1.5 and advantage 2 give min(3, 2.4) = 2.4: the clamped side wins and
// passes no gradient, so the policy gains nothing by moving further. With advantage -2 the minimum
// is -3, the unclamped side, so a harmful move is still pulled back.
torch::Tensor Surrogate(const torch::Tensor& newLogp, const torch::Tensor& oldLogp, const torch::Tensor& adv,
                        float clip) {
    const torch::Tensor ratio = torch::exp(newLogp - oldLogp);
    return -torch::min(ratio * adv, torch::clamp(ratio, 1 - clip, 1 + clip) * adv).mean();
}

}  // namespace

// Applies the same Surrogate as Update to plain floats. Empty spans give NaN, the mean of nothing.
float ClippedSurrogateLoss(std::span<const float> newLogProbs, std::span<const float> oldLogProbs,
                           std::span<const float> advantages, float clip) {
    auto column = [](std::span<const float> v) {
        return torch::from_blob(const_cast<float*>(v.data()), {static_cast<int64_t>(v.size())},
                                torch::kFloat32);
    };
    return Surrogate(column(newLogProbs), column(oldLogProbs), column(advantages), clip).item<float>();
}

struct PpoLearner::Impl {
    int obs, act;
    PpoSettings settings;
    Mlp policy, value;
    // One entry per action, shared by all states; it is trained with the networks but is not a
    // network output.
    torch::Tensor logStd;
    std::unique_ptr<torch::optim::Adam> optimizer;
    // Running mean and variance of the observations (parallel-merge form).
    std::vector<double> mean, m2;
    // Rows seen so far. m2 holds summed squared deviations, so m2 / count is the variance.
    double count = 0;

    // The comma expression in policy's initialiser seeds the library's global generator before the
    // first weight is drawn. Members initialise in declaration order, so policy must stay declared
    // before value for that seed to cover both networks; settings must precede neither.
    Impl(int o, int a, const PpoSettings& s)
        : obs(o),
          act(a),
          settings(s),
          policy((torch::manual_seed(s.seed), o), s.hiddenUnits, a, kLastPolicyLayerGain),
          value(o, s.hiddenUnits, 1, 1),
          logStd(torch::full({a}, s.initialLogStd).requires_grad_()),
          mean(static_cast<size_t>(o), 0.0),
          m2(static_cast<size_t>(o), 0.0) {
        // Written as !(v > 0) so that NaN is refused along with zero and negative divisors.
        if (!s.observationScale.empty() && (static_cast<int>(s.observationScale.size()) != o ||
                                            std::any_of(s.observationScale.begin(), s.observationScale.end(),
                                                        [](float v) { return !(v > 0); })))
            throw std::invalid_argument(
                "the observation scale needs one positive divisor per observation value");
        std::vector<torch::Tensor> params;
        policy.Collect(params);
        value.Collect(params);
        params.push_back(logStd);
        optimizer = std::make_unique<torch::optim::Adam>(params, torch::optim::AdamOptions(s.learningRate));
    }

    // Before any rows are counted the variance is taken as 1, which leaves observations
    // practically unscaled. Later a variance of 4 gives a divisor of 2, while 0.04 gives 0.2 and
    // is raised to 0.5.
    torch::Tensor Scale() const {
        if (!settings.observationScale.empty())
            return torch::tensor(settings.observationScale);
        std::vector<float> s(mean.size());
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = static_cast<float>(
                std::max(kLeastScale, std::sqrt((count > 1 ? m2[i] / count : 1.0) + kNormalizerEpsilon)));
        return torch::tensor(s);
    }
    // Stays zero with a fixed scale, because UpdateNormalizer then returns early.
    torch::Tensor Mean() const {
        std::vector<float> m(mean.begin(), mean.end());
        return torch::tensor(m);
    }
    torch::Tensor Normalize(const torch::Tensor& x) const { return (x - Mean()) / Scale(); }
};

PpoLearner::PpoLearner(int observationSize, int actionSize, const PpoSettings& settings)
    : impl_(std::make_unique<Impl>(observationSize, actionSize, settings)) {}
PpoLearner::~PpoLearner() = default;

int PpoLearner::observationSize() const {
    return impl_->obs;
}
int PpoLearner::actionSize() const {
    return impl_->act;
}

void PpoLearner::Act(std::span<const float> observations, bool sample, std::span<float> actions,
                     std::span<float> logProbs, std::span<float> values) {
    torch::NoGradGuard guard;
    const torch::Tensor x = impl_->Normalize(Rows(observations, impl_->obs));
    const torch::Tensor mean = impl_->policy(x);
    torch::Tensor a = mean;
    if (sample)
        a = mean + torch::randn(mean.sizes()) * torch::exp(impl_->logStd);
    // Taken for the action actually chosen; Update needs these values as the old side of its
    // ratio.
    const torch::Tensor lp = LogProb(a, mean, impl_->logStd);
    const torch::Tensor v = impl_->value(x).squeeze(1);
    // The spans' lengths decide how much is copied, so they must not exceed the results: rows
    // times act for actions, one per row for the other two. An empty span receives nothing.
    std::copy_n(a.contiguous().data_ptr<float>(), actions.size(), actions.begin());
    std::copy_n(lp.contiguous().data_ptr<float>(), logProbs.size(), logProbs.begin());
    std::copy_n(v.contiguous().data_ptr<float>(), values.size(), values.begin());
}

void PpoLearner::Values(std::span<const float> observations, std::span<float> values) {
    torch::NoGradGuard guard;
    const torch::Tensor v = impl_->value(impl_->Normalize(Rows(observations, impl_->obs))).squeeze(1);
    std::copy_n(v.contiguous().data_ptr<float>(), values.size(), values.begin());
}

PpoStats PpoLearner::Update(const PpoBatch& batch) {
    Impl& m = *impl_;
    const auto n = static_cast<int64_t>(batch.size());
    PpoStats stats;
    if (n == 0)
        return stats;
    // Normalised once for all epochs. UpdateNormalizer must not run between Act and this call, or
    // the ratios would compare log probabilities from differently scaled inputs.
    const torch::Tensor obs = m.Normalize(Rows(batch.observations, m.obs));
    const torch::Tensor actions = Rows(batch.actions, m.act);
    const torch::Tensor oldLogp = Column(batch.logProbs);
    torch::Tensor adv = Column(batch.advantages);
    // Advantages 1 and 3 have mean 2 and spread 1 and become -1 and 1. The biased spread is 0
    // rather than NaN for a single row, and the small addend then turns equal advantages into 0
    // instead of dividing by zero.
    adv = (adv - adv.mean()) / (adv.std(/*unbiased=*/false) + 1e-8);
    const torch::Tensor returns = Column(batch.returns);
    std::vector<torch::Tensor> params;
    m.policy.Collect(params);
    m.value.Collect(params);
    params.push_back(m.logStd);
    int updates = 0;
    for (int epoch = 0; epoch < m.settings.epochs; ++epoch) {
        // A new shuffle each epoch visits every row once, in different minibatches.
        const torch::Tensor order = torch::randperm(n, torch::kLong);
        for (int64_t first = 0; first < n; first += m.settings.minibatch) {
            // The last slice may be short: 600 rows with a minibatch of 256 give 256, 256 and 88.
            const torch::Tensor idx = order.slice(0, first, std::min(n, first + m.settings.minibatch));
            const torch::Tensor x = obs.index_select(0, idx);
            const torch::Tensor mean = m.policy(x);
            const torch::Tensor logp = LogProb(actions.index_select(0, idx), mean, m.logStd);
            const torch::Tensor policyLoss =
                Surrogate(logp, oldLogp.index_select(0, idx), adv.index_select(0, idx), m.settings.clip);
            const torch::Tensor v = m.value(x).squeeze(1);
            const torch::Tensor valueLoss = (v - returns.index_select(0, idx)).pow(2).mean();
            // The closed form for a Gaussian, summed over the actions. It depends on logStd alone,
            // so no mean over rows is needed; a logStd of -0.5 contributes 0.919.
            const torch::Tensor entropy = (m.logStd + 0.5 + kLogSqrtTwoPi).sum();
            const torch::Tensor loss = policyLoss + m.settings.valueCoefficient * valueLoss -
                                       m.settings.entropyCoefficient * entropy;
            // backward adds to existing gradients, so the previous minibatch's must be cleared
            // first.
            m.optimizer->zero_grad();
            loss.backward();
            // Must sit between backward and step. The norm covers both networks and logStd
            // together, so a large value gradient also scales down the policy's.
            torch::nn::utils::clip_grad_norm_(params, m.settings.maxGradientNorm);
            m.optimizer->step();
            stats.policyLoss += policyLoss.item<float>();
            stats.valueLoss += valueLoss.item<float>();
            stats.entropy += entropy.item<float>();
            ++updates;
        }
    }
    // A plain mean over minibatches: a short last one weighs as much as a full one.
    stats.policyLoss /= static_cast<float>(updates);
    stats.valueLoss /= static_cast<float>(updates);
    stats.entropy /= static_cast<float>(updates);
    return stats;
}

// Merges whole batches, column by column, without keeping old rows. Does nothing for an empty
// batch or when the scale is fixed.
void PpoLearner::UpdateNormalizer(std::span<const float> observations) {
    Impl& m = *impl_;
    const size_t rows = observations.size() / static_cast<size_t>(m.obs);
    if (rows == 0 || !m.settings.observationScale.empty())
        return;
    for (size_t i = 0; i < m.mean.size(); ++i) {
        double batchMean = 0;
        for (size_t r = 0; r < rows; ++r)
            batchMean += observations[r * m.obs + i];
        batchMean /= static_cast<double>(rows);
        double batchM2 = 0;
        for (size_t r = 0; r < rows; ++r) {
            const double d = observations[r * m.obs + i] - batchMean;
            batchM2 += d * d;
        }
        const double total = m.count + static_cast<double>(rows);
        const double delta = batchMean - m.mean[i];
        m.mean[i] += delta * static_cast<double>(rows) / total;
        // The last term accounts for the gap between the two means. Merging 4, 6 into 0, 2: delta
        // is 4, the mean becomes 1 + 4 * 2 / 4 = 3, and m2 becomes 2 + 2 + 16 * 2 * 2 / 4 = 20,
        // the same as over all four values.
        m.m2[i] += batchM2 + delta * delta * m.count * static_cast<double>(rows) / total;
    }
    // Advanced only after the loop, since each column's merge needs the old count.
    m.count += static_cast<double>(rows);
}

// Leaves out logStd and the value network, so an exported policy answers the mean action without
// noise.
PolicyNetwork PpoLearner::Export() const {
    const Impl& m = *impl_;
    PolicyNetwork n;
    const torch::Tensor mean = m.Mean(), scale = m.Scale();
    n.observationMean.assign(mean.data_ptr<float>(), mean.data_ptr<float>() + m.obs);
    n.observationScale.assign(scale.data_ptr<float>(), scale.data_ptr<float>() + m.obs);
    for (const Layer& l : m.policy.layers) {
        DenseLayer d;
        d.outputs = static_cast<int>(l.weight.size(0));
        d.inputs = static_cast<int>(l.weight.size(1));
        // Detached from autograd and laid out row by row, the order DenseLayer expects: outputs
        // rows of inputs floats.
        const torch::Tensor w = l.weight.detach().contiguous();
        const torch::Tensor b = l.bias.detach().contiguous();
        d.weight.assign(w.data_ptr<float>(), w.data_ptr<float>() + w.numel());
        d.bias.assign(b.data_ptr<float>(), b.data_ptr<float>() + b.numel());
        n.layers.push_back(std::move(d));
    }
    return n;
}

}  // namespace agents
