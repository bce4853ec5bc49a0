#pragma once
// Plays the local player's seat by itself, through the path a human uses: pointer drag deltas to the held
// piece, then the drop, at a human pace. When the match ends it logs the result that the game-over menu
// shows, once, and leaves the game. Operators run bots to smoke-test and load a game server.

#include "player/HeldPieceWatch.h"

#include <engine/Component.h>
#include <engine/Event.h>
#include <engine/Math.h>

#include <cstdint>
#include <optional>
#include <string>

class PuzzlePiece;
class PuzzlerController;

// How fast and how precisely the bot plays.
struct BotPace {
    float reactionDelay = 0.4f;   // seconds from being handed a piece to the first drag
    float reactionJitter = 0.2f;  // seconds: up to this much more, drawn for each piece
    float dragSpeed = 40;         // pixels per frame of the fastest drag
    float dragJitter = 1;         // pixels per frame and axis of hand tremor
    float aimNoise = 0.15f;       // board-local units: how far from the slot the bot aims
    float dropDistance = 0.3f;    // board-local units: the bot drops once this close to the slot
    float lookAgain = 0.3f;       // seconds before dragging again after a drop that did not snap
};

class PuzzlerBot : public engine::Component {
  public:
    // Exit status of a bot whose connection could not be made, or closed before its match had a result.
    static constexpr int kExitNoResult = 3;
    // Seconds without a connection in the lobby's scene after which the bot gives its match up (the
    // lobby's hand-over to a game server takes about five). Anywhere else a lost connection ends it at
    // once: the start-up component has logged why.
    static constexpr float kReconnectGrace = 15;

    BotPace pace;

    // The game-over texts once the match has ended, as logged.
    const std::optional<std::string>& result() const { return result_; }
    // Pixels of drag per board-local unit of movement for a mover of this speed, one drag per physics
    // step of this length: the hand-eye gain a player learns.
    static float PixelsPerUnit(float speed, float fixedStep);

    void Awake() override;
    void Update() override;

  private:
    PuzzlerController* LocalController() const;
    bool WatchForResult();
    void Play(PuzzlerController& controller, PuzzlePiece& piece);
    void TakeNewPiece(PuzzlePiece* piece);
    std::uint64_t OwnerId(const PuzzlerController& controller) const;
    // False once the bot has given its match up for want of a connection.
    bool WatchConnection();

    HeldPieceWatch held_;
    const PuzzlePiece* piece_ = nullptr;
    float waitLeft_ = 0;           // seconds of reaction or second look still to go
    engine::Vector2 aim_;          // offset from the slot that the bot steers to, this piece
    bool heldEnabled_ = false;     // the held piece followed input last frame
    bool triedToConnect_ = false;  // the role's client has started
    float disconnectedFor_ = 0;    // real seconds
    std::optional<std::string> result_;
    // The game-over texts of the match, heard when the level manager asks the screen to show them.
    std::optional<std::pair<std::string, std::string>> gameOverTexts_;
    engine::Subscription gameOver_;
};
