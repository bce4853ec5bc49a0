#include "player/Puzzlers.h"

#include "core/GameManager.h"
#include "core/LobbyHandOver.h"
#include "core/SetupUI.h"
#include "player/PuzzlerController.h"
#include "player/SeatColors.h"
#include "puzzle/MatchContext.h"
#include "puzzle/MatchEvents.h"
#include "puzzle/RpcSenderCheck.h"

#include <engine/Log.h>
#include <engine/Transform.h>
#include <engine/World.h>
#include <net/NetworkError.h>
#include <net/NetworkManager.h>
#include <net/NetworkObject.h>

#include <mutex>
#include <vector>

namespace {

using Device = Korvel::GameManager::InputDeviceType;

Device DeviceType(engine::World& world) {
    const SetupUI* setup = world.Shared<SetupUI>();
    return setup ? setup->inputDeviceType : Device::Desktop;
}

}  // namespace

std::string Puzzlers::SceneName() const {
    return world().scenes().activeScene().name();
}

bool Puzzlers::InGameScene() const {
    const std::string scene = SceneName();
    return scene == "Server" || scene == "Host";
}

engine::GameObject* Puzzlers::playerObject() const {
    if (isAgent)
        return agentPrefab;
    if (DeviceType(world()) == Device::XR)
        return XRPrefab;
    return playerPrefab;
}

PuzzlerController* Puzzlers::puzzlerController() const {
    if (engine::GameObject* avatar = playerObject())
        return heldController_.Get(*avatar);
    return gameObject().GetComponentInChildren<PuzzlerController>(true);
}

// ------------ seat ------------

void Puzzlers::TakeSeat(const std::string& id, std::size_t seat) {
    highlight = seat_colors::SeatColor(seat);
    matchId = net::FixedString128(id);
}

void Puzzlers::ApplyHighlight() {
    const engine::Color c = highlight.Value();
    if (c == engine::Color::clear())
        return;  // not seated: the avatars keep their own colour
    std::vector<PuzzlerController*> controllers;
    gameObject().GetComponentsInChildren(controllers, true);
    for (PuzzlerController* controller : controllers)
        controller->highlightColor = c;
}

// ------------ match-id watch ------------

void Puzzlers::Awake() {
    highlightSubscription_ = highlight.OnValueChanged.Subscribe(
        [this](const engine::Color&, const engine::Color&) { ApplyHighlight(); });
}

void Puzzlers::OnEnable() {
    if (!InGameScene())
        return;
    matchIdSubscription_ = matchId.OnValueChanged.Subscribe(
        [this](const net::FixedString128&, const net::FixedString128& now) { OnMatchIdChanged(now); });
}

void Puzzlers::OnDisable() {
    matchIdSubscription_ = {};
}

void Puzzlers::OnMatchIdChanged(const net::FixedString128& now) {
    if (IsServer() && IsHost()) {
        DetectPuzzlerActivation(NetworkObjectId(), now.str());
        return;
    }
    if (IsServer() || !IsClient())
        return;  // a dedicated server hears its own writes: the clients report
    // The server carries the report out only for the sender's own root or an agent of its match; other
    // players' roots report through their own clients.
    if (!IsLocalPlayer() && !isAgent)
        return;
    try {
        DetectPuzzlerActivationServerRpc.Send(NetworkObjectId(), now.str());
    } catch (const net::NetworkError& e) {
        engine::log::Warn("DetectPuzzlerActivationServerRpc: {}", e.what());
    }
}

void Puzzlers::OnDetectPuzzlerActivationServerRpc(const net::RpcContext& context, std::uint64_t owner,
                                                  std::string id) {
    constexpr const char* kRpc = "DetectPuzzlerActivationServerRpc";
    if (owner != NetworkObjectId()) {
        puzzle::Refuse(*this, context, kRpc, "names another root object");
        return;
    }
    const bool allowed = isAgent ? puzzle::SenderInMatch(*this, matchId.Value().str(), context, kRpc)
                                 : puzzle::SenderOwns(*this, context, kRpc);
    if (allowed)
        DetectPuzzlerActivation(owner, id);
}

void Puzzlers::DetectPuzzlerActivation(std::uint64_t owner, const std::string& id) {
    if (DeviceType(world()) == Device::Mobile) {
        const std::string scene = SceneName();
        if (scene == "Host" || (scene == "Server" && IsLocalPlayer())) {
            MatchEvents::Of(world()).settingsButton.Invoke();
        }
    }
    MatchContext* levels = MatchContext::Of(world());
    if (levels) {
        std::lock_guard lock(levels->pooledObjectLock());
        for (PooledObject* r : levels->pooledObjects().ByOwner(ObjectId{owner})) {
            if (r->type == PoolObjectTypes::Player || r->type == PoolObjectTypes::Agent) {
                r->spawned = true;
                return;
            }
        }
    }
    engine::log::Warn("DetectPuzzlerActivation: no participant record for owner {} of match \"{}\"", owner,
                      id);
}

// ------------ lobby client mapping ------------

void Puzzlers::OnNetworkSpawnServerRpc(const net::RpcContext& context, std::uint64_t lobbyClientId,
                                       std::uint64_t clientId) {
    if (clientId != context.senderClientId) {
        puzzle::Refuse(*this, context, "NetworkSpawnServerRpc", "speaks for another client");
        return;
    }
    if (SetupUI* setup = world().Shared<SetupUI>()) {
        setup->AddQueuePosition(QueuePosition{lobbyClientId, clientId});
        // Id 0: the client came straight here, not from a lobby.
        if (lobbyClientId != 0)
            setup->ReportArrival(lobbyClientId);
    }
}

// ------------ life cycle ------------

void Puzzlers::Start() {
    Korvel::GameManager::gameState() = Korvel::GameManager::GameStates::Playing;
    if (!IsSpawned() && (IsServer() || !IsLocalPlayer()))
        return;
    engine::GameObject* avatar = playerObject();
    if (!avatar)
        return;
    if (auto* controller = avatar->GetComponent<PuzzlerController>()) {
        controller->matchId = matchId.Value().str();
        if (!IsLocalPlayer())
            controller->audioListenerEnabled = false;
    }
    avatar->SetActive(true);
}

void Puzzlers::OnNetworkSpawn() {
    // A colour that arrives with the spawn raises no change.
    ApplyHighlight();
    const bool xr = DeviceType(world()) == Device::XR;
    if (xr) {
        cameraFaderShown.Invoke(false);
        if (!IsLocalPlayer()) {
            if (engine::GameObject* avatar = playerObject()) {
                for (engine::Transform* child : avatar->transform().children()) {
                    if (child->gameObject().CompareTag(kMainCameraTag))
                        child->gameObject().SetActive(false);
                }
            }
        }
    }
    const std::string scene = SceneName();
    // Only the local player's root speaks for this client; the others are opponents seen here.
    if (scene == "Server" && IsClient() && IsLocalPlayer()) {
        MatchEvents::Of(world()).canvasMessage.Invoke(kCreatingMatch, CanvasMessageType::ACTION);
        if (!IsHost()) {
            try {
                NetworkSpawnServerRpc.Send(LobbyHandOver::Of(world()).serverClientId,
                                           networkManager()->LocalClientId());
            } catch (const net::NetworkError& e) {
                engine::log::Warn("NetworkSpawnServerRpc: {}", e.what());
            }
        }
    } else if (scene == "Lobby" && IsClient()) {
        engine::log::Info("Client spawned in Lobby");
    }
    // A root that arrives with its match id already set (an agent or an opponent shown to a seated
    // player) raises no change: its starting value counts as one.
    if (InGameScene() && !IsServer() && !matchId.Value().str().empty())
        OnMatchIdChanged(matchId.Value());
}

void Puzzlers::OnNetworkDespawn() {
    // The registry never keeps a root that is gone: a client's records of the roots it was shown, a
    // server's of a seat whose clean-up has not reached it yet. Boards look their owner up by them.
    if (MatchContext* levels = MatchContext::Of(world())) {
        std::lock_guard lock(levels->pooledObjectLock());
        if (PooledObject* record = levels->pooledObjects().ByObjectId(ObjectId{NetworkObjectId()}))
            levels->RemovePooledObject(record);
    }
    if (!IsLocalPlayer())
        return;
    if (DeviceType(world()) == Device::XR)
        cameraFaderShown.Invoke(true);
    if (!InGameScene())
        return;
    if (MatchContext* levels = MatchContext::Of(world()))
        levels->RemovePlayerFromQueue(ClientId{OwnerClientId()});
}

BoardSeat* Puzzlers::ActiveSeat() const {
    return puzzlerController();
}
