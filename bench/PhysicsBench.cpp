// Cost of one physics step on a server-sized scene: 10,000 pieces of which 300 move. The rest rest as
// parked kinematic pieces (asleep) on boards that either lie apart or, as on a game server running
// many matches in one scene, on top of each other, kept apart by collision groups, with the parked
// pieces' colliders off.

#include <engine/World.h>
#include <physics/BoxCollider.h>
#include <physics/PhysicsWorld.h>
#include <physics/Rigidbody.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using engine::Vector3;

constexpr int kPieces = 10000;
constexpr int kMoving = 300;
constexpr int kPiecesPerBoard = 50;
constexpr float kBoardSpacing = 20.0f;
constexpr float kPieceSize = 0.4f;
constexpr float kStep = engine::Time::kDefaultFixedDeltaTime;
constexpr int kSettleSteps = 200;

enum Layout { kApart = 0, kStacked = 1 };
enum Motion { kHeld = 0, kFlying = 1 };

struct Scene {
    std::unique_ptr<engine::World> world;
    physics::PhysicsWorld* physics = nullptr;
    std::vector<engine::GameObject*> moving;
};

Scene Build(Layout layout, Motion motion) {
    Scene s;
    engine::WorldOptions options;
    options.name = "bench";
    options.clock = std::make_shared<engine::VirtualClock>();
    options.dataDir = "/tmp/puzzler-bench";
    s.world = std::make_unique<engine::World>(std::move(options));
    s.physics = &physics::PhysicsWorld::Of(*s.world);
    for (int i = 0; i < kPieces; ++i) {
        const int board = i / kPiecesPerBoard;
        const int slot = i % kPiecesPerBoard;
        Vector3 origin = layout == kApart
                             ? Vector3{(board % 20) * kBoardSpacing, 0, (board / 20) * kBoardSpacing}
                             : Vector3{};
        auto& o = s.world->CreateObject("piece");
        o.SetActive(false);  // built whole, then woken, as a template instance is
        const bool moves = i % (kPieces / kMoving) == 0 && static_cast<int>(s.moving.size()) < kMoving;
        // Parked pieces share their board's drop position; moving ones spread over the board.
        Vector3 at = moves ? origin + Vector3{(slot % 8) * 0.5f, 1 + (slot / 8) * 0.5f, -1}
                           : origin + Vector3{0, -5, 0};
        o.transform().SetPosition(at);
        auto& box = o.AddComponent<physics::BoxCollider>();
        box.SetSize({kPieceSize, kPieceSize, kPieceSize * 0.25f});
        box.SetCollisionGroup(static_cast<std::uint64_t>(board) + 1);
        auto& rb = o.AddComponent<physics::Rigidbody>();
        rb.SetUseGravity(false);
        rb.SetKinematic(!(moves && motion == kFlying));
        // Stacked parked pieces switch their colliders off while hidden: one spot shared by thousands of
        // boxes would make every broad-phase query there visit all of them.
        if (layout == kStacked && !moves)
            box.SetEnabled(false);
        o.SetActive(true);
        if (moves) {
            s.moving.push_back(&o);
            if (motion == kFlying)
                rb.SetVelocity({0.5f, 0, 0});
        }
    }
    for (int i = 0; i < kSettleSteps; ++i)
        s.physics->FixedStep(kStep);  // the parked pieces fall asleep
    return s;
}

void BM_PhysicsStep(benchmark::State& state) {
    const auto layout = static_cast<Layout>(state.range(0));
    const auto motion = static_cast<Motion>(state.range(1));
    Scene s = Build(layout, motion);
    for (auto _ : state) {
        if (motion == kHeld) {
            // Held pieces follow input: game code moves their transforms every step.
            for (auto* o : s.moving)
                o->transform().SetPosition(o->transform().position() + Vector3{0.01f, 0, 0});
        }
        s.physics->FixedStep(kStep);
    }
    state.counters["bodies"] = static_cast<double>(s.physics->BodyCount());
    state.counters["awake"] = static_cast<double>(s.physics->AwakeBodyCount());
    state.SetLabel(std::string(layout == kApart ? "boards apart" : "boards stacked") +
                   (motion == kHeld ? ", held pieces" : ", flying pieces"));
}
BENCHMARK(BM_PhysicsStep)->ArgsProduct({{kApart, kStacked}, {kHeld, kFlying}})->Unit(benchmark::kMicrosecond);

// The ray cast of a pointer over such a scene.
void BM_Raycast(benchmark::State& state) {
    Scene s = Build(kApart, kHeld);
    for (auto _ : state)
        benchmark::DoNotOptimize(s.physics->Raycast({0, 5, -1}, {0, -1, 0.1f}));
}
BENCHMARK(BM_Raycast)->Unit(benchmark::kMicrosecond);

// A game server's scene: every board of every match at one spot, one collision group per board, each
// piece resting at its place with its collider on and its shell trigger around it; on a few boards a
// player holds a piece and moves it every step. Most boards rest, and should cost nothing.
constexpr int kBoardPieces = 48;
constexpr int kBoardColumns = 8;
constexpr float kSlotSpacing = 0.5f;
constexpr int kBoardsPerHeldPiece = 30;
constexpr int kRestSteps = 5;

void BM_StackedBoards(benchmark::State& state) {
    const int boards = static_cast<int>(state.range(0));
    engine::WorldOptions options;
    options.name = "bench";
    options.clock = std::make_shared<engine::VirtualClock>();
    options.dataDir = "/tmp/puzzler-bench";
    engine::World world(std::move(options));
    auto& physics = physics::PhysicsWorld::Of(world);
    std::vector<engine::GameObject*> held;
    for (int b = 0; b < boards; ++b) {
        const auto group = static_cast<std::uint64_t>(b) + 1;
        for (int slot = 0; slot < kBoardPieces; ++slot) {
            const Vector3 at{(slot % kBoardColumns) * kSlotSpacing, 0, (slot / kBoardColumns) * kSlotSpacing};
            auto& shell = world.CreateObject("shell");
            shell.transform().SetPosition(at);
            auto& trigger = shell.AddComponent<physics::BoxCollider>();
            trigger.SetSize({kPieceSize, kPieceSize, kPieceSize * 0.25f});
            trigger.SetTrigger(true);
            trigger.SetCollisionGroup(group);

            auto& piece = world.CreateObject("piece");
            piece.transform().SetPosition(at);
            auto& box = piece.AddComponent<physics::BoxCollider>();
            box.SetSize({kPieceSize, kPieceSize, kPieceSize * 0.25f});
            box.SetCollisionGroup(group);
            auto& rb = piece.AddComponent<physics::Rigidbody>();
            rb.SetUseGravity(false);
            rb.SetKinematic(true);
            if (slot == 0 && b % kBoardsPerHeldPiece == 0)
                held.push_back(&piece);
            else
                rb.Sleep();  // at rest, as Bullet leaves a piece that has not moved for a while
        }
    }
    for (int i = 0; i < kRestSteps; ++i)
        physics.FixedStep(kStep);
    float dx = 0.01f;
    for (auto _ : state) {
        for (auto* o : held)
            o->transform().SetPosition(o->transform().position() + Vector3{dx, 0, 0});
        dx = -dx;  // to and fro over its neighbours' shells
        physics.FixedStep(kStep);
    }
    state.counters["bodies"] = static_cast<double>(physics.BodyCount());
    state.counters["awake"] = static_cast<double>(physics.AwakeBodyCount());
}
BENCHMARK(BM_StackedBoards)->Arg(10)->Arg(100)->Arg(1000)->Arg(3000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
