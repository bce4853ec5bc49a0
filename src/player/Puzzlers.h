#pragma once
// The root object of a participant of a match, human or agent: its colour and match id, its three avatars
// of which one is used, the report that marks it spawned on the server once it has its match id, and the
// mapping of a game server's client to its lobby client.

#include "puzzle/BoardSeat.h"
#include "puzzle/HeldComponent.h"

#include <engine/Event.h>
#include <engine/GameObject.h>
#include <engine/Math.h>
#include <net/FixedString.h>
#include <net/NetworkComponent.h>
#include <net/NetworkVariable.h>
#include <net/Rpc.h>

#include <cstddef>
#include <cstdint>
#include <string>

class PuzzlerController;

class Puzzlers : public net::NetworkComponent, public SeatRoot {
  public:
    static constexpr const char* kCreatingMatch = "Creating Match...";
    static constexpr const char* kMainCameraTag = "MainCamera";

    net::NetworkVariable<net::FixedString128> matchId{this};
    // The participant's colour, written by the server when it seats him (TakeSeat). Every peer gives it to
    // the root's avatars, whose controllers colour his placed shells. Clear until he has a seat.
    net::NetworkVariable<engine::Color> highlight{this, engine::Color::clear()};
    engine::GameObject* XRPrefab = nullptr;
    engine::GameObject* playerPrefab = nullptr;
    engine::GameObject* agentPrefab = nullptr;
    bool isAgent = false;

    // The avatar in use: the agent's on an agent, else the XR avatar on XR, else the desktop/phone avatar.
    engine::GameObject* playerObject() const;
    // The controller of the avatar in use; for a root without avatars, its own or its first child's.
    PuzzlerController* puzzlerController() const;
    BoardSeat* ActiveSeat() const override;
    std::string SeatMatchId() const override { return matchId.Value().str(); }

    // Server: places the participant at a seat of a match (0 the first), which gives him its colour.
    void TakeSeat(const std::string& matchId, std::size_t seat);

    // Marks the Player or Agent record of the owner spawned; logs when there is none.
    void DetectPuzzlerActivation(std::uint64_t owner, const std::string& matchId);
    net::ServerRpc<std::uint64_t, std::string> DetectPuzzlerActivationServerRpc{
        this, &Puzzlers::OnDetectPuzzlerActivationServerRpc};
    net::ServerRpc<std::uint64_t, std::uint64_t> NetworkSpawnServerRpc{this,
                                                                       &Puzzlers::OnNetworkSpawnServerRpc};

    // Seam until the scene fader exists: shown (true) or hidden around an XR player's spawn.
    engine::Event<bool> cameraFaderShown;

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void Start() override;
    void OnNetworkSpawn() override;
    void OnNetworkDespawn() override;

  private:
    void OnMatchIdChanged(const net::FixedString128& matchId);
    void ApplyHighlight();
    void OnDetectPuzzlerActivationServerRpc(const net::RpcContext& context, std::uint64_t owner,
                                            std::string matchId);
    void OnNetworkSpawnServerRpc(const net::RpcContext& context, std::uint64_t lobbyClientId,
                                 std::uint64_t clientId);
    bool InGameScene() const;
    std::string SceneName() const;

    engine::Subscription matchIdSubscription_;
    engine::Subscription highlightSubscription_;
    // The active avatar's controller: every held piece asks for its seat each step.
    mutable puzzle::HeldComponent<PuzzlerController> heldController_;
};
