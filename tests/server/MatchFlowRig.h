#pragma once
// A game server and its clients as whole processes on the in-memory network and the virtual clock, with
// the steps a test of a running match needs: seat the clients, start the match, find its boards, complete
// a level the way a player's last piece does.

#include "player/Puzzlers.h"
#include "puzzle/Puzzle.h"
#include "puzzle/PuzzleConfiguration.h"
#include "puzzle/PuzzlePiece.h"
#include "puzzle/ScoreManager.h"
#include "server/LevelManager.h"
#include "server/LocalConfiguration.h"
#include "server/MatchManager.h"
#include "ui/CanvasActions.h"
#include "ui/MatchScreen.h"
#include "ui/Menu.h"

#include <engine/World.h>
#include <net/NetworkObject.h>

#include <gtest/gtest.h>

#include "support/GameHarness.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace match_flow {

using testing_support::GameHarness;
using Process = GameHarness::Process;
using Sets = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kClientKey = "client-key";
constexpr const char* kServerPort = "9000";
constexpr double kMatchWait = 10;   // the shipped maxPlayerDetectionTimeout, seconds
constexpr double kMonitorWait = 5;  // MatchManager's poll, seconds
constexpr double kLevelStart = 12;  // spawn checks of a new match until its boards are activated

inline Sets ServerSets(Sets extra = {}) {
    Sets s = {{"useTestServer", "true"},
              {"testServerListenPort", kServerPort},
              {"serverListenAddress", "127.0.0.1"},
              {"clientAccessKey", kClientKey}};
    s.insert(s.end(), extra.begin(), extra.end());
    return s;
}

inline Sets ClientSets(Sets extra = {}) {
    Sets s = {{"useTestServer", "true"},
              {"testServerListenPort", kServerPort},
              {"mode", "BATTLE"},
              {"clientAccessKey", kClientKey}};
    s.insert(s.end(), extra.begin(), extra.end());
    return s;
}

// The menu of the client's own avatar.
inline Menu& MenuOf(Process& c) {
    engine::World::Scope scope(*c.world);
    CanvasActions* canvas = ui::LocalCanvas(*c.world);
    EXPECT_NE(canvas, nullptr);
    return *canvas->menu();
}

class MatchFlow : public ::testing::Test {
  protected:
    // A fresh set of processes: the old ones end first.
    void Reset() {
        clients.clear();
        server = nullptr;
        reportLines.clear();
        harness_.reset();
        harness_ = std::make_unique<GameHarness>();
    }
    GameHarness& h() { return *harness_; }
    Process* server = nullptr;
    std::vector<Process*> clients;
    std::vector<std::string> reportLines;

    // A battle server of `seats` seats whose matches play `puzzles` puzzles of the shipped content.
    void StartServer(int seats, int puzzles, Sets extra = {}) {
        server = &h().Start("server", "Server", ServerSets(std::move(extra)),
                            {"-players", std::to_string(seats), "-mode", "BATTLE"});
        h().Seconds(0.2);
        engine::World::Scope scope(*server->world);
        server->setup->reportLine = [this](const std::string& line) { reportLines.push_back(line); };
        LevelManager& l = levels();
        l.loadGameConfigurations = [this, puzzles](Match& match, std::int32_t limit,
                                                   std::optional<std::vector<std::int32_t>> chosen) {
            LevelManager& l = levels();
            LocalConfigurationRequest request;
            request.mode = l.mode;
            request.prefabLimit = std::min(limit, server->setup->serverPvP());
            request.puzzles = std::move(chosen);
            request.pictureBaseUrl = "http://127.0.0.1:1/";
            PuzzleConfiguration c = LocalGameConfiguration(server->world->resourceRoot(), match, request);
            auto& scene = c.sceneInformation.at(0).puzzles;
            scene.resize(puzzles, scene.at(0));
            l.LoadLevel(std::move(c), match);
        };
    }
    // Clients that connect and carry a menu, where the game-over shows.
    void Connect(int count, Sets extra = {}) {
        const size_t first = clients.size();
        for (int i = 0; i < count; ++i)
            clients.push_back(&h().Start("c" + std::to_string(clients.size()), "Client", ClientSets(extra)));
        ASSERT_TRUE(h().Until([&] {
            return std::all_of(clients.begin() + first, clients.end(),
                               [](Process* c) { return c->net().IsConnectedClient(); });
        }));
        h().Seconds(0.2);
    }

    LevelManager& levels() { return *server->world->Shared<LevelManager>(); }
    MatchManager& monitor() { return *server->world->Shared<MatchManager>(); }
    Scoreboard* ScoreboardOf(const std::string& matchId) {
        return server->world->Shared<ScoreManager>()->GetScoreboard(matchId);
    }
    PooledObject* PlayerOf(Process& c) {
        for (PooledObject* r : levels().pooledObjects().All()) {
            if (r->type == PoolObjectTypes::Player && r->clientId == ClientId{c.net().LocalClientId()})
                return r;
        }
        return nullptr;
    }
    // What the participants' root objects report once they have their match id.
    void ReportRootsActivated() {
        for (PooledObject* r : levels().pooledObjects().All()) {
            if ((r->type == PoolObjectTypes::Player || r->type == PoolObjectTypes::Agent) &&
                !r->matchId.empty())
                r->spawned = true;
        }
    }
    // The only match, once its first level is listed with the monitor.
    std::string StartOnlyMatch() {
        ReportRootsActivated();
        EXPECT_TRUE(
            h().Until([&] { return levels().formedMatches.empty() && monitor().matches.size() == 1; }, 8));
        return monitor().matches.empty() ? "" : monitor().matches.front().matchId;
    }
    std::vector<Puzzle*> Boards(const std::string& matchId) {
        std::vector<Puzzle*> out;
        for (PooledObject* r : levels().GetPooledObjects(PoolObjectTypes::Puzzle, matchId))
            out.push_back(r->networkObject->gameObject().GetComponent<Puzzle>());
        return out;
    }
    // Until the match's level has `seats` boards, all activated.
    bool LevelActivated(const std::string& matchId, size_t seats, double maxSeconds = kLevelStart) {
        return h().Until(
            [&] {
                auto boards = Boards(matchId);
                return boards.size() == seats && std::all_of(boards.begin(), boards.end(), [](Puzzle* b) {
                           return b->isActivated.Value();
                       });
            },
            maxSeconds);
    }
    // The last pieces of one board go in on the server, once the activation has knocked some out; the
    // board completes its match's level.
    void CompleteBoard(Puzzle& board) {
        ASSERT_TRUE(h().Until([&] {
            return std::any_of(board.puzzle.begin(), board.puzzle.end(),
                               [](PuzzlePiece* p) { return p->puzzlebox.Value(); });
        }));
        engine::World::Scope scope(*server->world);
        for (PuzzlePiece* p : board.puzzle) {
            if (!p->inPosition.Value())
                p->SetPuzzlePieceInPosition(true);
        }
        ASSERT_TRUE(board.allPiecesInPosition.Value());
    }
    // The level scores the scoreboard holds when the level ends, in scoreboard order.
    void SetLevelScores(const std::string& matchId, const std::vector<std::int32_t>& scores) {
        Scoreboard* board = ScoreboardOf(matchId);
        ASSERT_NE(board, nullptr);
        ASSERT_EQ(board->scores.size(), scores.size());
        for (size_t i = 0; i < scores.size(); ++i)
            board->scores[i].score = scores[i];
    }

  private:
    std::unique_ptr<GameHarness> harness_ = std::make_unique<GameHarness>();
};

}  // namespace match_flow
