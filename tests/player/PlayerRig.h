#pragma once
// Worlds with what a participant's root needs around it: a game scene by name, the level manager's
// registry, start-up settings that are never started, and the player and piece templates.

#include "core/LobbyHandOver.h"
#include "core/SetupUI.h"
#include "player/PlayerTemplates.h"
#include "player/PuzzlePieceSelectors.h"
#include "player/PuzzlerController.h"
#include "player/Puzzlers.h"
#include "puzzle/PuzzlePiece.h"
#include "puzzle/PuzzleTemplates.h"
#include "server/LevelManager.h"
#include "ui/AvatarCanvas.h"

#include <engine/World.h>
#include <net/NetworkObject.h>

#include "support/NetHarness.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace player_test {

constexpr const char* kMatch = "match-1";

// Start-up settings that never start: the component wakes (it is the shared instance and outlives scene
// loads) but stays disabled, so nothing starts the networking layer.
inline SetupUI& AddSettings(engine::World& w) {
    auto& setup = w.CreateObject("Setup").AddComponent<SetupUI>();
    setup.SetEnabled(false);
    return setup;
}

// The game scene builds the level manager, as the roles' scenes do, so that a client that follows the
// server's scene has one too. Settings and the lobby's client id live across scene loads.
inline void SetUpWorld(engine::World& w, const std::string& scene) {
    RegisterPlayerTemplates(w, ui::AddCanvas);
    RegisterPuzzleTemplates(w);
    w.scenes().Register(scene, [](engine::World& sw) {
        engine::GameObject& managers = sw.CreateObject("Managers");
        managers.AddComponent<net::NetworkObject>();
        managers.AddComponent<LevelManager>();
    });
    w.scenes().LoadSceneNow(scene);
    AddSettings(w);
}

inline SetupUI& SettingsOf(engine::World& w) {
    return *w.Shared<SetupUI>();
}
inline LevelManager& Levels(engine::World& w) {
    return *w.Shared<LevelManager>();
}

// A participant root spawned on the server (current scope) and its registry record.
struct Participant {
    net::NetworkObject* object = nullptr;
    Puzzlers* root = nullptr;
    PooledObject* record = nullptr;
    PuzzlerController* controller() const { return root->puzzlerController(); }
    PuzzlePieceSelectors* selector() const { return root->gameObject().GetComponent<PuzzlePieceSelectors>(); }
};

// clientId 0 with agent seats an agent; otherwise the root becomes that client's player object. Spawned
// visible to the clients that `visible` accepts (all by default).
inline Participant Seat(engine::World& server, bool agent, std::uint64_t clientId = 0,
                        std::function<bool(std::uint64_t)> visible = {}) {
    Participant p;
    engine::GameObject& o = server.Instantiate(*server.templates().Find(agent ? "Agents" : "Players"));
    p.object = o.GetComponent<net::NetworkObject>();
    p.root = o.GetComponent<Puzzlers>();
    p.object->CheckObjectVisibility = std::move(visible);
    if (agent)
        p.object->Spawn();
    else
        p.object->SpawnAsPlayerObject(clientId);
    PooledObject r;
    r.type = agent ? PoolObjectTypes::Agent : PoolObjectTypes::Player;
    r.ownerId = ObjectId{p.object->NetworkObjectId()};
    r.clientId = ClientId{clientId};
    r.networkObject = p.object;
    p.record = Levels(server).AddPooledObject(r);
    return p;
}

// Pieces named p0, p1, ... of the owner in the match, spawned, registered, activated and knocked out of
// their places, as when a level starts.
inline std::vector<PuzzlePiece*> Deal(engine::World& server, std::uint64_t ownerId, int count,
                                      const std::string& matchId = kMatch) {
    std::vector<PuzzlePiece*> pieces;
    for (int i = 0; i < count; ++i) {
        engine::GameObject& o = server.Instantiate(*server.templates().Find("Puzzle Piece"));
        o.SetName("p" + std::to_string(i));
        auto* object = o.GetComponent<net::NetworkObject>();
        object->CheckObjectVisibility = [](std::uint64_t) { return false; };
        object->Spawn();
        auto* piece = o.GetComponent<PuzzlePiece>();
        piece->activated = true;
        piece->inPosition = false;
        PooledObject r;
        r.type = PoolObjectTypes::PuzzlePiece;
        r.ownerId = ObjectId{ownerId};
        r.matchId = matchId;
        r.networkObject = object;
        Levels(server).AddPooledObject(r);
        pieces.push_back(piece);
    }
    return pieces;
}

// A local host's own player with `count` pieces of his board dealt to him.
class HostPlayerTest : public ::testing::Test {
  protected:
    testing_support::NetHarness h{0, [](engine::World& w) { SetUpWorld(w, "Host"); }};
    engine::World& w = h.server();
    std::optional<engine::World::Scope> scope;
    Participant player;
    std::vector<PuzzlePiece*> pieces;

    void SeatHostPlayer(int count) {
        ASSERT_TRUE(h.StartServer(/*host=*/true));
        scope.emplace(w);
        player = Seat(w, /*agent=*/false, 0);
        pieces = Deal(w, player.object->NetworkObjectId(), count);
    }
};

}  // namespace player_test
