#include "player/PuzzlerBot.h"

#include "core/GameManager.h"
#include "core/SetupUI.h"
#include "player/PuzzlerController.h"
#include "puzzle/MatchEvents.h"
#include "puzzle/PuzzlePiece.h"

#include <engine/GameObject.h>
#include <engine/Log.h>
#include <engine/World.h>
#include <net/NetworkManager.h>
#include <net/NetworkObject.h>

#include <algorithm>
#include <cmath>

namespace {

using GameStates = Korvel::GameManager::GameStates;

// Log lines are one line each; the menu's texts may hold line breaks.
std::string OneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

}  // namespace

float PuzzlerBot::PixelsPerUnit(float speed, float fixedStep) {
    // One drag of d pixels moves a held piece by d × speed × kMoveScale × step, of which one step covers
    // the fraction speed × step (see PuzzlePiece::FixedUpdate).
    const float unitsPerPixel =
        speed * PuzzlePiece::kMoveScale * fixedStep * std::clamp(speed * fixedStep, 0.0f, 1.0f);
    return unitsPerPixel > 0 ? 1 / unitsPerPixel : 0;
}

PuzzlerController* PuzzlerBot::LocalController() const {
    net::NetworkManager* network = net::NetworkManager::Of(world());
    if (!network || !network->IsClient())
        return nullptr;
    net::NetworkObject* local = network->LocalPlayerObject();
    return local ? local->gameObject().GetComponentInChildren<PuzzlerController>() : nullptr;
}

std::uint64_t PuzzlerBot::OwnerId(const PuzzlerController& controller) const {
    if (controller.ownerId != 0)
        return controller.ownerId;
    net::NetworkManager* network = net::NetworkManager::Of(world());
    net::NetworkObject* local = network ? network->LocalPlayerObject() : nullptr;
    return local ? local->NetworkObjectId() : 0;
}

void PuzzlerBot::Awake() {
    gameOver_ = MatchEvents::Of(world()).gameOver.Subscribe(
        [this](const std::string& text, const std::string& description) {
            gameOverTexts_ = {OneLine(text), OneLine(description)};
        });
}

bool PuzzlerBot::WatchForResult() {
    SetupUI* setup = SetupUI::Singleton();
    // A game that ended without its game-over display still ends the bot's match, with empty texts.
    if (!gameOverTexts_ && setup && setup->gameState == GameStates::Terminated)
        gameOverTexts_.emplace();
    if (!gameOverTexts_)
        return false;
    const auto& [text, description] = *gameOverTexts_;
    result_ = text + " " + description;
    engine::log::Info("bot result: \"{}\" \"{}\"", text, description);
    world().Quit(0);
    return true;
}

void PuzzlerBot::TakeNewPiece(PuzzlePiece* piece) {
    piece_ = piece;
    engine::Random& random = world().random();
    waitLeft_ = pace.reactionDelay + random.Range(0.0f, pace.reactionJitter);
    aim_ = {random.Range(-pace.aimNoise, pace.aimNoise), random.Range(-pace.aimNoise, pace.aimNoise)};
}

void PuzzlerBot::Play(PuzzlerController& controller, PuzzlePiece& piece) {
    const bool enabled = piece.pieceEnabled && piece.currentlySelectedPuzzlePiece;
    // A piece handed over again (knocked out after it was placed) is a new piece to the player.
    if (&piece != piece_ || (enabled && !heldEnabled_))
        TakeNewPiece(&piece);
    heldEnabled_ = enabled;
    if (!enabled || Korvel::GameManager::gameState() == GameStates::Paused)
        return;
    if (waitLeft_ > 0) {
        waitLeft_ -= world().time().deltaTime;
        return;
    }
    const engine::Vector3 here = piece.transform().localPosition();
    const engine::Vector3 home = piece.startingPosition.Value();
    const engine::Vector2 toSlot{home.x - here.x, home.y - here.y};
    if (toSlot.magnitude() <= pace.dropDistance) {
        if (!piece.CheckDistance(OwnerId(controller)))
            waitLeft_ = pace.lookAgain;
        return;
    }
    engine::Vector2 drag = (toSlot + aim_) * PixelsPerUnit(controller.speed(), world().time().fixedDeltaTime);
    const float length = drag.magnitude();
    if (length > pace.dragSpeed)
        drag = drag * (pace.dragSpeed / length);
    engine::Random& random = world().random();
    drag = drag + engine::Vector2{random.Range(-pace.dragJitter, pace.dragJitter),
                                  random.Range(-pace.dragJitter, pace.dragJitter)};
    // A pointer moves by whole pixels.
    drag = {std::round(drag.x), std::round(drag.y)};
    // Drags add up until the next physics step: aim with what is still pending, not on top of it.
    const engine::Vector2 pending{piece.m_move.x, piece.m_move.y};
    if (drag == pending)
        return;
    piece.HandleMove(drag - pending);
}

bool PuzzlerBot::WatchConnection() {
    net::NetworkManager* network = net::NetworkManager::Of(world());
    // A host's bot plays on its own process: it has no connection to lose.
    if (!network || network->IsServer())
        return true;
    if (network->IsConnectedClient()) {
        triedToConnect_ = true;
        disconnectedFor_ = 0;
        return true;
    }
    if (network->IsClient()) {  // still connecting
        triedToConnect_ = true;
        return true;
    }
    if (!triedToConnect_)
        return true;  // the role has not started its client yet
    // A client that the lobby sends on to a game server is without a connection for a moment.
    if (world().scenes().activeScene().name() == "Lobby") {
        disconnectedFor_ += world().time().unscaledDeltaTime;
        if (disconnectedFor_ < kReconnectGrace)
            return true;
        engine::log::Error("bot: no game server took the client within {} s of leaving the lobby",
                           kReconnectGrace);
    }
    result_.emplace();
    world().Quit(kExitNoResult);
    return false;
}

void PuzzlerBot::Update() {
    if (result_ || WatchForResult() || !WatchConnection())
        return;
    PuzzlerController* controller = LocalController();
    PuzzlePiece* piece = controller ? held_.Held(*controller, net::NetworkManager::Of(world())) : nullptr;
    if (!piece) {
        piece_ = nullptr;
        heldEnabled_ = false;
        return;
    }
    Play(*controller, *piece);
}
