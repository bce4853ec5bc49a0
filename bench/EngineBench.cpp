// Cost of the main loop: frames of a World with many updating components and waiting routines.

#include <engine/World.h>

#include <benchmark/benchmark.h>

namespace {

// Each object carries one component that does work every frame and one whose routine mostly
// sleeps, so a Tick pays for both updates and waiting routines. Time comes from a virtual clock
// that the loop advances by 1/30 s before each Tick, which makes a 0.5 s wait last about 15 frames
// however fast the machine is.
struct Spinner : engine::Component {
    float angle = 0;
    void Update() override { angle += world().time().deltaTime; }
};

struct Waiter : engine::Component {
    int woke = 0;
    void Start() override { StartRoutine(Loop()); }
    engine::Task<> Loop() {
        while (true) {
            co_await engine::Wait(0.5);
            ++woke;
        }
    }
};

void BM_FrameWithComponents(benchmark::State& state) {
    auto clock = std::make_shared<engine::VirtualClock>();
    engine::World world({.name = "bench", .clock = clock, .dataDir = "/tmp/puzzler-bench"});
    world.scenes().Register("S", [](engine::World&) {});
    world.scenes().LoadSceneNow("S");
    for (int i = 0; i < state.range(0); ++i) {
        auto& o = world.CreateObject("o");
        o.AddComponent<Spinner>();
        o.AddComponent<Waiter>();
    }
    for (auto _ : state) {
        clock->Advance(1.0 / 30);
        world.Tick();
    }
    // Items are objects, each with two components, not single components.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FrameWithComponents)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
