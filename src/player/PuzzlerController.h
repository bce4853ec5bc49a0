#pragma once
// The controller on each avatar of a player (desktop/phone, XR, agent): what the player's input does to the
// piece he holds, to his piece selector and to his view, and the movement speed pieces read. The input
// actions call these operations; bots and agents call them directly.

#include "core/AgentSettings.h"
#include "core/GameManager.h"
#include "core/PlayerSettings.h"
#include "core/PuzzlerMovement.h"
#include "puzzle/BoardSeat.h"
#include "puzzle/PlayerPositionScriptable.h"

#include <engine/Component.h>
#include <engine/Event.h>
#include <engine/Math.h>

#include <cstdint>
#include <string>
#include <vector>

class CanvasActions;
class Puzzle;
class PuzzlePiece;
class PuzzlePieceSelectors;
class Puzzlers;
class PuzzlerHand;

struct HapticConfig {
    float amplitude = 0;
    float duration = 0;  // seconds
};

class PuzzlerController : public engine::Component, public BoardSeat {
  public:
    static constexpr const char* kPeekLayer = "Puzzle Peek";
    static constexpr HapticConfig kSnappedInPulse{0.123f, 0.05f};

    PuzzlerMovement puzzlerMovement;
    AgentSettings agentSettings;  // set by the server when an agent is spawned
    bool isAgent = false;
    CanvasActions* canvasActions = nullptr;
    // The in-game canvas its template dressed the avatar with, if any: canvasActions of the local player.
    CanvasActions* avatarCanvas = nullptr;
    Korvel::PlayerConfiguration playerConfiguration;
    std::string matchId;        // copied from the root object at its start
    std::uint64_t ownerId = 0;  // network object id of the local player's (or the agent's) root object
    bool usePlayerPresets = false;
    std::vector<PlayerPositionScriptable> playerPositionPresets;
    HapticConfig hapticSnappedIn = kSnappedInPulse;
    bool peakEnabled = false;
    bool touched = false;
    Korvel::GameManager::TrainingMode trainingMode = Korvel::GameManager::TrainingMode::DISABLED;
    // The piece the player holds; set and cleared by the piece selector.
    PuzzlePiece* puzzlePiece = nullptr;
    engine::Color highlightColor{0.2f, 0.6f, 1.0f, 1.0f};
    // Off on avatars that are not the local player's; the audio layer reads it.
    bool audioListenerEnabled = true;

    // The XR avatar's hands: the one that points (the preferred side's) and both for haptics; null on the
    // other avatars.
    PuzzlerHand* puzzlerHand = nullptr;
    PuzzlerHand* leftHand = nullptr;
    PuzzlerHand* rightHand = nullptr;

    // Seam until cameras exist: the peek layer toggled on the camera's culling mask.
    engine::Event<const std::string&, bool> cullingLayerChanged;
    // Seam until the level's audio manager exists: the clip that would play.
    engine::Event<const std::string&> audioClipPlayed;

    // The speed pieces move at: the agent's settings, or the player's movement.
    float speed();
    // The seat the board sees.
    float MoveSpeed() override { return speed(); }
    bool IsAgentSeat() const override { return isAgent; }
    engine::Color SeatColor() const override { return highlightColor; }
    SeatDeck* Deck() const override;

    // The root object this avatar belongs to, its selector, and the board of its match.
    Puzzlers* root() const;
    PuzzlePieceSelectors* puzzlePieceSelectors() const;
    Puzzle* board() const;

    // Moves of the held piece; nothing while peeking or with no piece held.
    void Move(engine::Vector2 move);       // stick or keys, a velocity until the zero vector stops it
    void Drag(engine::Vector2 delta);      // pointer or touch delta
    void Point(engine::Vector3 position);  // a tracked hand's position in the world
    // The pointing hand's tracked point moves the held piece (the XR "pointer" action).
    void OnXRAction();

    // On a client with a piece held: the piece decides whether it snaps in; an XR snap sends a pulse.
    void CheckDistance(std::uint64_t clientId);
    // The drop action (trigger, click, touch release).
    void Drop() { CheckDistance(ownerId); }
    // Only while a piece is held.
    void NextPuzzlePiece();
    void PreviousPuzzlePiece();
    // The mouse wheel: for the local player with a selector; a negative vertical value goes back.
    void ScrollStep(engine::Vector2 scroll);
    // Peeking shows the board's peek layer and stops the held piece; ignored while paused.
    void SetPeak(bool enabled);
    // The settings action (Escape, a gamepad's start): the pause menu, except in the "Menu" scene.
    void OpenSettings();
    // A touch press (Mobile): letting go drops the held piece.
    void Press(bool down);
    // The XR hand pointed at a piece of the puzzle box.
    void ChoosePuzzleBoxPiece(PuzzlePiece* chosen);
    void SendHaptic(const HapticConfig& config);
    void PlayAudioSource(const std::string& clipId);
    // Focus gained or lost: the cursor lock that fits what the player does.
    void OnApplicationFocus(bool hasFocus);

    void Start() override;
    void OnEnable() override;
    void OnDisable() override;

  private:
    bool CanMove() const;
    engine::Subscription focusSubscription_;
};
