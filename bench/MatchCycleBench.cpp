// One game-server World plays twenty two-seat matches one after the other, each with two fresh clients
// that play its puzzles to the end, see the game-over menu and leave. Reports what the server holds
// (spawned objects, scene objects, registry records, routines, heap in use) before the first match, after
// the first and after the last: a server that runs for weeks must come back to where it started.

#include "core/SetupUI.h"
#include "puzzle/Puzzle.h"
#include "puzzle/PuzzlePiece.h"
#include "server/LevelManager.h"
#include "server/MatchManager.h"

#include <engine/Log.h>
#include <engine/Scheduler.h>
#include <engine/World.h>
#include <net/NetworkObject.h>

#include <benchmark/benchmark.h>

#include "support/GameHarness.h"

#include <malloc.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using testing_support::GameHarness;
using Sets = std::vector<std::pair<std::string, std::string>>;

// The server and its clients run as Worlds inside this one process, driven by a shared harness.
// For each match two clients are started, the server's own boards are solved directly through its
// objects, and the clients are stopped once they have disconnected or a time limit has passed. The
// server's holdings are sampled only between matches, after a wait for departures to be noticed,
// so that a rise from the first sample to the last points to something kept per match.
constexpr const char* kClientKey = "bench-client-key";
constexpr const char* kServerPort = "9200";
constexpr int kMatches = 20;
constexpr double kMatchLimitSeconds = 600;

struct Holdings {
    double spawned, objects, records, routines, heapBytes;
};

// The scope makes the server's World current while its managers are read. The heap figure covers
// the whole process, clients included, so it is comparable between samples only when no clients
// are alive.
Holdings Now(GameHarness::Process& server) {
    engine::World::Scope scope(*server.world);
    return {static_cast<double>(server.net().SpawnedObjectCount()),
            static_cast<double>(server.world->ObjectCount()),
            static_cast<double>(server.world->Shared<LevelManager>()->pooledObjects().size()),
            static_cast<double>(server.world->scheduler().RoutineCount()),
            static_cast<double>(mallinfo2().uordblks)};
}

// Puts every piece of the first activated board of the match in, level after level, until it ends.
bool PlayToTheEnd(GameHarness& h, GameHarness::Process& server) {
    engine::World::Scope scope(*server.world);
    auto& monitor = *server.world->Shared<MatchManager>();
    auto& levels = *server.world->Shared<LevelManager>();
    // Exactly one match must be listed: while an earlier one is still there beside the new one,
    // the count is 2 and the wait goes on.
    if (!h.Until([&] { return monitor.matches.size() == 1; }, 30))
        return false;
    // A copy, because the match's own record is expected to vanish while the id is still being
    // looked up.
    const std::string id = monitor.matches.front().matchId;
    return h.Until(
        [&] {
            // The match leaving the manager's list is the sign that it has ended, and the only
            // successful way out of this wait.
            if (!monitor.GetMatch(id))
                return true;
            for (PooledObject* r : levels.GetPooledObjects(PoolObjectTypes::Puzzle, id)) {
                auto* board = r->networkObject->gameObject().GetComponent<Puzzle>();
                // A board is passed over until it is activated and at least one of its pieces has
                // its puzzlebox value set.
                if (!board->isActivated.Value() ||
                    std::none_of(board->puzzle.begin(), board->puzzle.end(),
                                 [](PuzzlePiece* p) { return p->puzzlebox.Value(); }))
                    continue;
                // All pieces still out of place go in during a single check. If the same board is
                // found again at the next check, the inner test leaves its placed pieces alone.
                for (PuzzlePiece* p : board->puzzle) {
                    if (!p->inPosition.Value())
                        p->SetPuzzlePieceInPosition(true);
                }
                // At most one board is handled per check; returning false then lets the harness
                // run on, so that the game can react before the next look.
                break;
            }
            return false;
        },
        kMatchLimitSeconds);
}

void Report(benchmark::State& state, const char* when, const Holdings& x) {
    const std::string w = when;
    state.counters[w + "_spawned"] = x.spawned;
    state.counters[w + "_objects"] = x.objects;
    state.counters[w + "_records"] = x.records;
    state.counters[w + "_routines"] = x.routines;
    state.counters[w + "_heap_kB"] = x.heapBytes / 1024;
}

void BM_MatchesInARow(benchmark::State& state) {
    engine::log::SetLevel(engine::log::Level::Error);
    for (auto _ : state) {
        GameHarness h;
        Sets serverSets = {{"useTestServer", "true"},
                           {"testServerListenPort", kServerPort},
                           {"serverListenAddress", "127.0.0.1"},
                           {"clientAccessKey", kClientKey},
                           {"useAgents", "false"}};
        auto& server = h.Start("server", "Server", serverSets, {"-players", "2", "-mode", "BATTLE"});
        // Gives the server a second to start up, so that the baseline is not taken halfway
        // through.
        h.Seconds(1);
        Report(state, "before", Now(server));
        Sets clientSets = {{"useTestServer", "true"},
                           {"testServerListenPort", kServerPort},
                           {"mode", "BATTLE"},
                           {"clientAccessKey", kClientKey}};
        int played = 0;
        for (int m = 0; m < kMatches; ++m) {
            std::vector<GameHarness::Process*> clients;
            // Match and client numbers make each name unique over the run: m0c0, m0c1, m1c0 and so
            // on.
            for (int c = 0; c < 2; ++c)
                clients.push_back(
                    &h.Start("m" + std::to_string(m) + "c" + std::to_string(c), "Client", clientSets));
            // A match that doesn't start or finish in time ends the series. The matches counter
            // then stays below 20, and the last sample is taken with that match's clients still
            // running.
            if (!PlayToTheEnd(h, server))
                break;
            // The result is not used: clients still connected at the limit are stopped below all
            // the same.
            h.Until(
                [&] {
                    return std::none_of(clients.begin(), clients.end(),
                                        [](GameHarness::Process* c) { return c->net().IsConnectedClient(); });
                },
                LevelManager::kGameOverLeaveSeconds + 5);
            for (GameHarness::Process* c : clients)
                h.Stop(*c);
            // Waits out the server's disconnect notice, converted from milliseconds, plus a
            // second: a notice of 2,500 ms would give 3.5 s. Sampling earlier could count players
            // who have already left.
            h.Seconds(MatchManager::kDisconnectNoticeMs / 1000.0 + 1);
            ++played;
            if (m == 0)
                Report(state, "after_first", Now(server));
        }
        Report(state, "after_last", Now(server));
        state.counters["matches"] = played;
    }
}

}  // namespace

// One iteration is the whole series of matches; a second would overwrite the counters of the
// first.
BENCHMARK(BM_MatchesInARow)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
