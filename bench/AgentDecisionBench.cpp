// Decisions per second of the agents' policy on one core: the academy's one forward pass per fixed step
// for every agent due a decision, against one forward pass per agent, for 1 to 4,096 agents.

#include <agents/Model.h>

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <filesystem>
#include <random>

namespace {

// The two benchmarks give the same network the same observations and differ only in how many rows
// each Forward call receives. BenchModel builds the network once per process and hands the same
// model to both, while Observations lays out one row of four floats per agent in a flat array. One
// timed iteration is one decision for each agent in both cases, so their decisions/s can be
// compared directly.
constexpr int kObservation = 4;
constexpr int kActions = 2;
constexpr int kHidden = 32;

// A network of the trainer's shape with random weights, written and loaded as the game loads its model.
std::shared_ptr<agents::Model> BenchModel() {
    // The static's initializer runs on the first call only, so later cases reuse the loaded model.
    // The thread count is set inside it, ahead of any forward pass.
    static std::shared_ptr<agents::Model> model = [] {
        agents::SetTensorThreads(1);
        std::mt19937 rng(1);
        std::normal_distribution<float> n(0, 0.3f);
        auto layer = [&](int in, int out) {
            // Weights number in * out, 4 * 32 = 128 for the first layer. Biases stay at zero,
            // since only the weights are drawn from the generator.
            agents::DenseLayer l{in, out, std::vector<float>(static_cast<size_t>(in * out)),
                                 std::vector<float>(static_cast<size_t>(out))};
            for (float& w : l.weight)
                w = n(rng);
            return l;
        };
        agents::PolicyNetwork net{
            {0, 0, 0, 1},
            {1, 1, 1, 1},
            {layer(kObservation, kHidden), layer(kHidden, kHidden), layer(kHidden, kActions)}};
        // The process id in the name keeps benches running at the same time from overwriting each
        // other's file.
        const auto file =
            std::filesystem::temp_directory_path() / ("agent-bench-" + std::to_string(::getpid()) + ".pt");
        agents::SaveModel(net, file);
        auto loaded = agents::Model::Load(file, kObservation, kActions);
        std::filesystem::remove(file);
        return loaded.model;
    }();
    return model;
}

std::vector<float> Observations(int agents) {
    std::vector<float> obs(static_cast<size_t>(agents * kObservation));
    for (int i = 0; i < agents; ++i) {
        const float a = static_cast<float>(i) * 0.1f;
        // Index i * 4 + 2 is not written and keeps the vector's initial zero.
        obs[i * 4] = std::cos(a);
        obs[i * 4 + 1] = std::sin(a);
        // Cycles through 1 to 7: agent 9 gets 1 + 9 % 7 = 3.
        obs[i * 4 + 3] = 1 + static_cast<float>(i % 7);
    }
    return obs;
}

void BM_Batched(benchmark::State& state) {
    const int agents = static_cast<int>(state.range(0));
    auto model = BenchModel();
    const std::vector<float> obs = Observations(agents);
    std::vector<float> actions(static_cast<size_t>(agents * kActions));
    for (auto _ : state) {
        // No row count is passed; it is implied by the span sizes, such as 256 floats in and 128
        // out for 64 agents.
        model->Forward(obs, actions);
        benchmark::DoNotOptimize(actions.data());
    }
    // This counter kind multiplies by the iterations before dividing by the time: 64 agents over
    // 1,000 iterations in 0.5 s give 128,000.
    state.counters["decisions/s"] =
        benchmark::Counter(static_cast<double>(agents), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PerAgent(benchmark::State& state) {
    const int agents = static_cast<int>(state.range(0));
    auto model = BenchModel();
    const std::vector<float> obs = Observations(agents);
    std::vector<float> actions(static_cast<size_t>(agents * kActions));
    for (auto _ : state) {
        // Agent 3 reads floats 12 to 15 and writes actions 6 and 7, so the slices don't overlap.
        for (int i = 0; i < agents; ++i)
            model->Forward(std::span<const float>(obs).subspan(i * kObservation, kObservation),
                           std::span<float>(actions).subspan(i * kActions, kActions));
        benchmark::DoNotOptimize(actions.data());
    }
    state.counters["decisions/s"] =
        benchmark::Counter(static_cast<double>(agents), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_Batched)->RangeMultiplier(4)->Range(1, 4096);
BENCHMARK(BM_PerAgent)->RangeMultiplier(4)->Range(1, 4096);

}  // namespace

BENCHMARK_MAIN();
