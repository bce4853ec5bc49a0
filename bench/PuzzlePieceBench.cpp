// Cost of the pieces on a game server: one server World with N boards of 48 pieces, each board the only
// seat of its match and played by an agent (so no client traffic is measured). After activation the
// movable half of every board is knocked out; the pieces are then parked, or one piece of each board is
// held and steered every step, or the knocked-out pieces keep flying.

#include "core/AgentSettings.h"
#include "player/PuzzlePieceSelectors.h"
#include "player/PuzzlerController.h"
#include "player/Puzzlers.h"
#include "puzzle/CompressedConfiguration.h"
#include "puzzle/Puzzle.h"
#include "puzzle/PuzzleAssets.h"
#include "puzzle/PuzzlePiece.h"
#include "puzzle/PuzzleTemplates.h"
#include "puzzle/ScoreManager.h"
#include "server/LevelManager.h"
#include "server/MatchManager.h"
#include "core/ObjectPool.h"

#include <engine/Time.h>
#include <engine/World.h>
#include <net/MemoryNetwork.h>
#include <net/MemoryTransport.h>
#include <net/NetworkManager.h>
#include <net/NetworkObject.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Mode = Korvel::GameManager::Mode;

constexpr const char* kRootTemplate = "Root";
constexpr const char* kPuzzleId = "puzzle_48_a";
constexpr float kFill = 5;  // half of the pieces start out
constexpr float kAgentSpeed = 10;
constexpr float kStep = engine::Time::kDefaultFixedDeltaTime;
// One second longer than the parking wait, so pieces knocked out at activation have time to park
// before measuring starts.
constexpr double kSettleSeconds = PuzzlePiece::kParkWait + 1;
// Flying pieces are knocked out again before their parking wait runs out.
constexpr int kReknockSteps = static_cast<int>(PuzzlePiece::kParkWait / kStep) / 2;
// Held pieces sweep back and forth across the board.
constexpr int kSweepSteps = 50;

// The values serve as benchmark arguments and as indices into the label names, so their order must
// match that array.
enum State { kParked = 0, kHeld = 1, kFlying = 2 };

// The world is declared after the network and clock it uses, so it is destroyed before them. The
// board pointers do not own anything and are valid only while the world lives.
struct Server {
    std::shared_ptr<engine::VirtualClock> clock = std::make_shared<engine::VirtualClock>();
    net::MemoryNetwork network{clock};
    std::unique_ptr<engine::World> world;
    std::vector<Puzzle*> boards;

    void Tick() {
        clock->Advance(kStep);
        world->Tick();
    }
    void Seconds(double s) {
        // Runs whole steps, rounding up: a span of two and a half steps takes three ticks, and
        // zero takes none.
        for (double t = 0; t < s; t += kStep)
            Tick();
    }
    // Visits the pieces not in their place at the time of the call, so the set can differ from one
    // call to the next.
    template <class F>
    void ForEachOut(F&& f) {
        for (Puzzle* b : boards)
            for (PuzzlePiece* p : b->puzzle)
                if (!p->inPosition.Value())
                    f(*p);
    }
};

void SetUp(engine::World& w) {
    auto templates = RegisterPuzzleTemplates(w);
    templates.push_back(&w.templates().Register(kRootTemplate, [](engine::GameObject& o) {
        o.AddComponent<net::NetworkObject>();
        o.AddComponent<Puzzlers>();
        o.AddComponent<PuzzlerController>();
        o.AddComponent<PuzzlePieceSelectors>();
    }));
    engine::GameObject& managers = w.CreateObject("Managers");
    // The managers stay inactive until mode, pool templates and point table are filled in, so
    // their activation finds them complete.
    managers.SetActive(false);
    auto& levels = managers.AddComponent<LevelManager>();
    levels.mode = Mode::NORMAL;
    managers.AddComponent<MatchManager>();
    managers.AddComponent<ScoreManager>();
    // The list holds the puzzle templates plus the root template added above; SpawnBoard asks the
    // pool for both kinds by name.
    managers.AddComponent<ObjectPool>().objectsToPool = templates;
    // If the table cannot be loaded, puzzlePoints keeps its initial value and setup goes on.
    if (auto table = puzzle::LoadPointTable(w.resourceRoot()))
        levels.puzzlePoints = std::make_shared<PuzzScriptable>(*table);
    managers.SetActive(true);
}

std::string Configuration() {
    PuzzleConfiguration c;
    SceneInformation scene;
    PuzzleInformation p;
    p.puzzlePrefabId = kPuzzleId;
    p.fillPercentage = kFill;
    scene.puzzles.push_back(p);
    c.sceneInformation.push_back(scene);
    return puzzle::CompressConfiguration(c);
}

// One agent and its board per match, as level spawning leaves them.
Puzzle* SpawnBoard(engine::World& w, const std::string& configuration) {
    // The three managers come from SetUp, which must have run on this world first.
    auto& matches = *w.Shared<MatchManager>();
    auto& levels = *w.Shared<LevelManager>();
    auto& pool = *w.Shared<ObjectPool>();
    matches.matches.emplace_back();
    // The reference is used only within this call, since the next board appends to the same
    // container.
    Match& match = matches.matches.back();
    w.Shared<ScoreManager>()->InitScoreboard(match);

    net::NetworkObject* root = pool.GetNetworkObject(kRootTemplate);
    root->gameObject().GetComponent<Puzzlers>()->matchId = match.matchId;
    auto* controller = root->gameObject().GetComponent<PuzzlerController>();
    controller->isAgent = true;
    controller->agentSettings.speed = kAgentSpeed;
    // The seat is recorded after the spawn because its owner id is the network object id read from
    // the spawned root. Match id, agent flag and speed are set before it.
    root->Spawn();
    PooledObject seat;
    seat.ownerId = ObjectId{root->NetworkObjectId()};
    seat.matchId = match.matchId;
    seat.networkObject = root;
    seat.type = PoolObjectTypes::Agent;
    levels.AddPooledObject(seat);

    net::NetworkObject* o = pool.GetNetworkObject(kPuzzleId);
    Puzzle* b = o->gameObject().GetComponent<Puzzle>();
    b->puzzlePrefabId = kPuzzleId;
    // The board belongs to the agent's root object, not to a network client.
    b->puzzleOwnerId = seat.ownerId.value();
    b->matchId = match.matchId;
    b->configuration = configuration;
    PooledObject board;
    board.ownerId = seat.ownerId;
    board.matchId = match.matchId;
    board.networkObject = o;
    board.type = PoolObjectTypes::Puzzle;
    // The board is registered with its match, owner and configuration before it spawns, so all of
    // these are in place when spawning runs.
    levels.AddPooledObject(board);
    o->Spawn();
    return b;
}

// Returns a server whose boards are activated and settled. Only kHeld changes the scene further;
// kFlying is set in motion by the benchmark loop itself.
std::unique_ptr<Server> Build(int boards, State state) {
    auto s = std::make_unique<Server>();
    engine::WorldOptions options;
    options.name = "bench";
    options.clock = s->clock;
    options.dataDir = "/tmp/puzzler-bench-pieces";
    s->world = std::make_unique<engine::World>(std::move(options));
    // This scope ends when Build returns, so each benchmark opens its own before touching the
    // pieces.
    engine::World::Scope scope(*s->world);
    // The transport factory keeps a reference to the network. It stays valid after the return
    // because the Server lives on the heap and only its pointer is handed over.
    net::MemoryNetwork& network = s->network;
    auto& manager = net::NetworkManager::Install(
        *s->world, [&network] { return std::make_unique<net::MemoryTransport>(network); });
    manager.config.transport.address = "127.0.0.1";
    SetUp(*s->world);
    manager.StartServer();
    const std::string configuration = Configuration();
    for (int i = 0; i < boards; ++i)
        s->boards.push_back(SpawnBoard(*s->world, configuration));
    // One tick passes between spawning and activation, and all boards are activated together, so
    // they settle over the same span.
    s->Tick();
    for (Puzzle* b : s->boards)
        b->isActivated = true;
    s->Seconds(kSettleSeconds);
    if (state == kHeld) {
        for (Puzzle* b : s->boards) {
            for (PuzzlePiece* p : b->puzzle) {
                // The first piece out of place is picked up and the break leaves the others
                // parked, so there is at most one held piece per board. A board with none out gets
                // none.
                if (p->inPosition.Value())
                    continue;
                PuzzlePieceConfiguration held;
                held.isPlayerPiece = true;
                held.isKinematic = true;
                held.gravity = false;
                held.ownerId = b->puzzleOwnerId.Value();
                p->pieceSelectable = true;
                p->Enable(held);
                break;
            }
        }
    }
    return s;
}

void BM_PieceFixedStep(benchmark::State& bench) {
    const int boards = static_cast<int>(bench.range(0));
    const auto state = static_cast<State>(bench.range(1));
    auto s = Build(boards, state);
    engine::World::Scope scope(*s->world);
    std::vector<PuzzlePiece*> held;
    // Finds the pieces Build picked up by their selection mark; collecting them here keeps the
    // search out of the timed loop.
    s->ForEachOut([&](PuzzlePiece& p) {
        if (p.currentlySelectedPuzzlePiece)
            held.push_back(&p);
    });
    int step = 0;
    for (auto _ : bench) {
        // True at step 0 as well, so the first timed step already has pieces in flight. The knock
        // itself is left out of the time.
        if (state == kFlying && step % kReknockSteps == 0) {
            bench.PauseTiming();
            s->ForEachOut([](PuzzlePiece& p) { p.Explode(PuzzlePiece::kPopForce); });
            bench.ResumeTiming();
        }
        // Integer division gives the sweep number: steps 0 to 49 move by +1, 50 to 99 by -1, and
        // step 100 turns to +1 again. The second axis follows at half that amount.
        const float direction = (step / kSweepSteps) % 2 == 0 ? 1.0f : -1.0f;
        for (PuzzlePiece* p : held)
            p->HandleMove(engine::Vector2{direction, direction * 0.5f});
        s->Tick();
        ++step;
    }
    // Counted after the run, so a piece that reached its place meanwhile is not included.
    int out = 0;
    s->ForEachOut([&](PuzzlePiece&) { ++out; });
    // Takes the first board's size for all, which holds because every board gets the same
    // configuration: 10 boards of 48 make 480.
    bench.counters["pieces"] =
        static_cast<double>(boards) * static_cast<double>(s->boards.front()->puzzle.size());
    bench.counters["out"] = out;
    bench.counters["held"] = static_cast<double>(held.size());
    const char* names[] = {"parked", "one held per board", "flying"};
    bench.SetLabel(std::to_string(boards) + " boards, " + names[state]);
}
BENCHMARK(BM_PieceFixedStep)
    ->ArgsProduct({{10, 100}, {kParked, kHeld, kFlying}})
    ->Unit(benchmark::kMicrosecond);

// Completion check of every board after a piece changed, with half of each board out.
void BM_CheckPuzzlePiecePositions(benchmark::State& bench) {
    const int boards = static_cast<int>(bench.range(0));
    auto s = Build(boards, kParked);
    engine::World::Scope scope(*s->world);
    // No tick runs between checks, so time stands still and the figure covers the checks alone,
    // not piece movement.
    for (auto _ : bench) {
        for (Puzzle* b : s->boards)
            b->CheckPuzzlePiecePositions();
    }
    // One item is one board checked: 1000 iterations over 10 boards count as 10,000.
    bench.SetItemsProcessed(bench.iterations() * boards);
    bench.SetLabel(std::to_string(boards) + " boards");
}
BENCHMARK(BM_CheckPuzzlePiecePositions)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
