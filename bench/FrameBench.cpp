// Frame time and draw calls of the renderer on the machine's OpenGL (llvmpipe under Xvfb in CI): a
// 48-piece board, and a three-board match, each piece with its picture and its shell behind it, drawn
// into a 1280x720 target. Each frame ends with glFinish so that the time is the GPU's too.
//
// Reports per case: the median and 99th percentile of the frame time (ms) and the draw calls a frame.

#include "puzzle/PuzzleAssets.h"
#include "puzzle/PuzzleLayers.h"
#include "support/XvfbDisplay.h"

#include <engine/World.h>
#include <render/Camera.h>
#include <render/MeshRenderer.h>
#include <render/gpu/Offscreen.h>
#include <render/gpu/Renderer.h>
#include <window/Window.h>

#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

constexpr int kWidth = 1280, kHeight = 720;
constexpr const char* kPuzzle = "puzzle_48_a";
// Board positions of a three-seat match (the board template's first three).
const engine::Vector3 kBoards[] = {{0, 0, 0}, {-28, 0, 10}, {28, 0, 10}};
constexpr float kShellDepth = 0.2f;  // the shell sits just behind its piece

struct Scene {
    std::unique_ptr<testing_support::XvfbDisplay> display;
    std::unique_ptr<engine::World> world;
    window::Window* win = nullptr;
    std::unique_ptr<render::OffscreenTarget> target;
    render::Camera* camera = nullptr;
};

void AddBoard(engine::World& world, const PuzzScriptable& layout, engine::Vector3 at) {
    auto picture = std::make_shared<render::Material>("Piece", "piece");
    picture->SetTexture("_puzzleImage", render::Texture{nullptr, std::string(puzzle::kFallbackImage)});
    picture->SetFloat("_alpha", 1);
    auto shell = std::make_shared<render::Material>("Shell", "shell");
    shell->SetColor("_color", {1, 0.92f, 0.02f, 1});
    shell->SetFloat("_alpha", 0.5f);
    shell->SetFloat("_intensity", 0.3f);
    for (const PuzzPiece& p : layout.puzzle.puzzPieces) {
        const std::string mesh = puzzle::PieceMeshPath(kPuzzle, p.prefabId);
        for (bool isShell : {false, true}) {
            auto& o = world.CreateObject(isShell ? "Shell" : "Piece");
            o.SetLayer(isShell ? puzzle::kPuzzleShellLayer : puzzle::kPuzzlePieceLayer);
            o.transform().SetPosition(at + p.position + engine::Vector3{0, 0, isShell ? kShellDepth : 0});
            o.transform().SetLocalScale(p.scale);
            auto& r = o.AddComponent<render::MeshRenderer>();
            r.SetMesh(mesh);
            r.SetSharedMaterial(isShell ? shell : picture);
        }
    }
}

Scene MakeScene(int boards) {
    Scene s;
    s.display = std::make_unique<testing_support::XvfbDisplay>();
    engine::WorldOptions o;
    o.clock = std::make_shared<engine::VirtualClock>();
    o.resourceRoot = std::filesystem::path(PUZZLER_SOURCE_DIR) / "data";
    o.dataDir = std::filesystem::temp_directory_path() / "puzzler-frame-bench";
    s.world = std::make_unique<engine::World>(std::move(o));
    engine::World::Scope scope(*s.world);
    window::WindowSettings ws;
    ws.hidden = true;
    ws.vsync = false;
    s.win = &window::Window::Open(*s.world, ws);
    s.target = std::make_unique<render::OffscreenTarget>(kWidth, kHeight);
    const auto layout = puzzle::LoadPuzzScriptable(s.world->resourceRoot(), kPuzzle);
    for (int b = 0; b < boards && layout; ++b)
        AddBoard(*s.world, *layout, kBoards[b]);
    auto& eye = s.world->CreateObject("Main Camera");
    eye.transform().SetPosition({0, 0, boards > 1 ? -60.0f : -32.0f});
    s.camera = &eye.AddComponent<render::Camera>();
    return s;
}

void BM_Frame(benchmark::State& state) {
    Scene s = MakeScene(static_cast<int>(state.range(0)));
    engine::World::Scope scope(*s.world);
    std::vector<double> ms;
    render::DrawStats stats;
    s.target->Bind();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        stats = s.win->renderer().Draw(*s.world, *s.camera, kWidth, kHeight);
        glFinish();
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    s.target->Unbind();
    std::sort(ms.begin(), ms.end());
    if (!ms.empty()) {
        state.counters["median_ms"] = ms[ms.size() / 2];
        state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    }
    state.counters["draw_calls"] = stats.drawCalls;
    state.counters["pieces"] = static_cast<double>(stats.renderers) / 2;
    s.target.reset();
}
BENCHMARK(BM_Frame)->Arg(1)->Arg(3)->ArgNames({"boards"})->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
