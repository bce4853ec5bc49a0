// Cost of the input layer: making a PuzzlerControls (time and heap bytes; a game server makes one per
// player root object), and a frame of 1,000 mouse events heard by 1, 5 or 100 enabled sets wired the way
// the desktop input manager wires its controller.

#include <input/InputSystem.h>
#include <input/PuzzlerControls.h>

#include <SDL2/SDL_events.h>
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <memory>
#include <vector>

namespace {

// Heap bytes in use, for what one construction keeps (glibc's count; a sanitizer build reports none).
std::size_t HeapInUse() {
    return mallinfo2().uordblks;
}

void BM_PuzzlerControlsConstruction(benchmark::State& state) {
    input::InputSystem system;
    input::PuzzlerControls::SharedAsset();  // parsed once per process, not per construction
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::size_t before = HeapInUse();
        auto controls = std::make_unique<input::PuzzlerControls>(system);
        bytes = HeapInUse() - before;
        benchmark::DoNotOptimize(controls.get());
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_PuzzlerControlsConstruction);

struct Wired {
    input::PuzzlerControls controls;
    std::vector<engine::Subscription> handlers;
    float moved = 0;
    explicit Wired(input::InputSystem& s) : controls(s) {
        auto p = controls.puzzle();
        auto note = [this](const input::CallbackContext& c) { moved += c.value().v[0]; };
        for (auto* a : {&p.drag(), &p.mouseover()}) {
            handlers.push_back(a->OnStarted(note));
            handlers.push_back(a->OnPerformed(note));
            handlers.push_back(a->OnCanceled(note));
        }
        for (auto* a :
             {&p.click(), &p.next(), &p.previous(), &p.settings(), &p.change(), &p.move(), &p.peak()})
            handlers.push_back(a->OnPerformed(note));
        controls.Enable();
    }
};

void BM_InputUpdateMouseFrame(benchmark::State& state) {
    constexpr int kEventsPerFrame = 1000;
    input::InputSystem system;
    system.SetScreenSize(1920, 1080);
    std::vector<std::unique_ptr<Wired>> owners;
    for (int i = 0; i < state.range(0); ++i)
        owners.push_back(std::make_unique<Wired>(system));
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    int x = 0;
    for (auto _ : state) {
        for (int i = 0; i < kEventsPerFrame; ++i) {
            x = (x + 1) % 1920;
            e.motion.x = x;
            e.motion.y = 540;
            e.motion.xrel = 1;
            system.Feed(e);
        }
        system.Update();
    }
    state.SetItemsProcessed(state.iterations() * kEventsPerFrame);
    state.counters["instances"] = double(state.range(0));
}
BENCHMARK(BM_InputUpdateMouseFrame)->Arg(1)->Arg(5)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
