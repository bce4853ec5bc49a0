#pragma once
// The menu music and the short puzzle sounds of a scene. It answers the placed-piece hook of the pieces
// (PuzzleSounds), the piece-change clip of the local player's controller, and the "Menu" scene's load.
// Music plays on its own source (the music volume), sounds on a second one (the effects volume).
//
// Placement sounds walk through the level's list in order while placements come less than
// kIndexResetSeconds apart; a longer pause starts it again from the first. The pending reset is
// stopped in every frame of the Loading state.

#include "puzzle/PuzzleAudioInformation.h"

#include <audio/AudioSource.h>
#include <engine/Component.h>
#include <engine/Event.h>
#include <engine/Scheduler.h>
#include <engine/Task.h>

#include <optional>

class PuzzlerController;

class AudioManager : public engine::Component {
  public:
    static constexpr float kMenuMusicVolume = 0.15f;
    static constexpr float kFadeInTop = 0.75f;
    static constexpr float kFadeStep = 0.125f;
    static constexpr float kFadeInWait = 0.05f;  // seconds between steps
    static constexpr float kFadeOutWait = 0.1f;
    static constexpr float kIndexResetSeconds = 5.0f;

    // The shared instance of the current World, or null.
    static AudioManager* SharedInstance();

    audio::SharedClip menuAudioClip;
    audio::AudioSource* audioSource = nullptr;    // music; found (or added) at creation
    audio::AudioSource* effectsSource = nullptr;  // one-shots
    int puzzlePieceAudioIndex = 0;
    // The level's sounds; the level manager's when it has them, else the shipped set.
    PuzzleAudioInformation audioInformation;

    void PlayMainMenuAudio();
    void PlayAudioSource(const audio::SharedClip& clip);
    void PlayAudioSource();
    void PlayAudioSource(int x);
    void FadeIn();
    void FadeOut();

    // Whether an index reset is pending.
    bool resetPending() const { return resetRoutine_.has_value(); }

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

  private:
    engine::Task<> FadeInRoutine();
    engine::Task<> FadeOutRoutine();
    engine::Task<> ResetIndex();
    void StopReset();
    void FollowController();

    std::optional<engine::RoutineId> resetRoutine_;
    std::optional<engine::RoutineId> fadeRoutine_;
    PuzzlerController* controller_ = nullptr;
    engine::Subscription controllerClips_, sceneLoaded_;
};
