/*
 * Plays the menu music and the puzzle sounds for one World. Awake claims the shared place, sets up
 * both sources and installs the placed-piece hook; Start silences a dedicated server and begins
 * the menu music; Update follows the local player's controller. Sounds end in the clip overload of
 * PlayAudioSource, which ignores a null clip. Fades and the index reset are routines whose ids are
 * kept, so that a new one can stop the one before it.
 */
#include "ui/AudioManager.h"

#include "core/GameManager.h"
#include "core/PuzzleSettings.h"
#include "player/PuzzlerController.h"
#include "puzzle/PuzzleAssets.h"
#include "puzzle/PuzzleSounds.h"
#include "server/LevelManager.h"
#include "ui/CanvasActions.h"
#include "ui/MatchScreen.h"

#include <engine/GameObject.h>
#include <engine/Log.h>
#include <engine/World.h>
#include <net/NetworkManager.h>

#include <algorithm>

namespace {

constexpr const char* kMenuScene = "Menu";

// A refused id is logged and becomes a null clip, which is then not played; other exceptions pass
// through.
audio::SharedClip ClipOf(engine::World& world, const std::string& id) {
    try {
        return audio::LoadClip(world, puzzle::AudioClipPath(id));
    } catch (const std::invalid_argument& e) {
        engine::log::Error("audio clip id refused: {}", e.what());
        return nullptr;
    }
}

}  // namespace

AudioManager* AudioManager::SharedInstance() {
    engine::World* w = engine::World::TryCurrent();
    return w ? w->Shared<AudioManager>() : nullptr;
}

void AudioManager::Awake() {
    // A second manager destroys its own object and returns before touching the hook or the
    // sources, so the first stays in charge.
    if (AudioManager* other = world().Shared<AudioManager>(); other && other != this) {
        world().Destroy(gameObject());
        return;
    }
    world().SetShared(this);
    auto sources = gameObject().GetComponents<audio::AudioSource>();
    // Existing sources are used in order, music first. With just one present it becomes the music
    // source and a second is added for effects.
    audioSource = sources.empty() ? &gameObject().AddComponent<audio::AudioSource>() : sources[0];
    audioSource->bus = audio::Bus::Music;
    effectsSource = sources.size() > 1 ? sources[1] : &gameObject().AddComponent<audio::AudioSource>();
    effectsSource->bus = audio::Bus::Effects;
    if (!menuAudioClip)
        menuAudioClip = audio::LoadClip(world(), std::string(puzzle::kMenuMusic));
    LevelManager* levels = LevelManager::SharedInstance();
    if (levels && levels->audioInformation) {
        audioInformation = *levels->audioInformation;
    } else if (auto set = puzzle::LoadAudioSet(world().resourceRoot())) {
        audioInformation = *set;
    }
    // The hook captures this, so OnDestroy has to clear it before the component goes.
    world().Local<PuzzleSounds>().playPiecePlaced = [this] { PlayAudioSource(); };
}

void AudioManager::Start() {
    auto* manager = net::NetworkManager::Of(world());
    // A dedicated server has no one to hear it.
    if (manager && manager->IsServer() && !manager->IsHost()) {
        audioSource->mute = true;
        effectsSource->mute = true;
    }
    if (world().scenes().activeScene().name() == kMenuScene)
        PlayMainMenuAudio();
}

void AudioManager::OnDestroy() {
    // A rejected duplicate also gets here; without this test it would clear the first manager's
    // place and hook.
    if (world().Shared<AudioManager>() != this)
        return;
    world().ClearShared(this);
    world().Local<PuzzleSounds>().playPiecePlaced = nullptr;
}

void AudioManager::Update() {
    if (Korvel::GameManager::gameState() == Korvel::GameManager::GameStates::Loading)
        StopReset();
    FollowController();
}

// The piece-change clip comes from the local player's controller, which arrives with its avatar.
void AudioManager::FollowController() {
    CanvasActions* canvas = ui::LocalCanvas(world());
    PuzzlerController* controller = canvas ? canvas->puzzlerController : nullptr;
    // Compared every frame, so subscribing happens only when the controller changes, including
    // when it goes away and becomes null.
    if (controller == controller_)
        return;
    controller_ = controller;
    controllerClips_ = {};
    if (controller_) {
        controllerClips_ = controller_->audioClipPlayed.Subscribe(
            [this](const std::string& id) { PlayAudioSource(ClipOf(world(), id)); });
    }
}

void AudioManager::PlayMainMenuAudio() {
    if (!audioSource || !menuAudioClip)
        return;
    audioSource->clip = menuAudioClip;
    audioSource->volume = kMenuMusicVolume;
    audioSource->loop = false;
    audioSource->Play();
    FadeIn();
}

void AudioManager::PlayAudioSource(const audio::SharedClip& clip) {
    if (effectsSource && clip)
        effectsSource->PlayOneShot(clip, Korvel::PuzzleSettings::puzzleVolume());
}

void AudioManager::PlayAudioSource() {
    const int count = static_cast<int>(audioInformation.audioInformation.size());
    if (count == 0)
        return;
    // The wrap happens on the next placement, not after the last sound. With three sounds the
    // index runs 0, 1, 2, 3, and the fourth placement sets it back to 0. This also covers a list
    // that has become shorter.
    if (puzzlePieceAudioIndex >= count)
        puzzlePieceAudioIndex = 0;
    PlayAudioSource(puzzlePieceAudioIndex);
    ++puzzlePieceAudioIndex;
}

void AudioManager::PlayAudioSource(int x) {
    // Each placement cancels the pending reset and starts a new one, so the pause is measured from
    // the latest sound. An index out of range plays nothing but still restarts the reset.
    StopReset();
    if (x >= 0 && x < static_cast<int>(audioInformation.audioInformation.size()))
        PlayAudioSource(ClipOf(world(), audioInformation.audioInformation[x].audioClipId));
    resetRoutine_ = StartRoutine(ResetIndex());
}

engine::Task<> AudioManager::ResetIndex() {
    co_await engine::Wait(kIndexResetSeconds);
    puzzlePieceAudioIndex = 0;
    // Forgets the finished routine, so that StopReset does not stop it and resetPending turns
    // false.
    resetRoutine_.reset();
}

void AudioManager::StopReset() {
    if (resetRoutine_) {
        StopRoutine(*resetRoutine_);
        resetRoutine_.reset();
    }
}

void AudioManager::FadeIn() {
    if (fadeRoutine_)
        StopRoutine(*fadeRoutine_);
    fadeRoutine_ = StartRoutine(FadeInRoutine());
}

void AudioManager::FadeOut() {
    if (fadeRoutine_)
        StopRoutine(*fadeRoutine_);
    fadeRoutine_ = StartRoutine(FadeOutRoutine());
}

engine::Task<> AudioManager::FadeInRoutine() {
    // The volume is tested before each step, so the last step can pass the top. From the menu's
    // 0.15 it goes 0.275, 0.4, 0.525, 0.65, 0.775 and stops there after five steps.
    while (audioSource && audioSource->volume < kFadeInTop) {
        audioSource->volume += kFadeStep;
        co_await engine::Wait(kFadeInWait);
    }
    fadeRoutine_.reset();
}

engine::Task<> AudioManager::FadeOutRoutine() {
    while (audioSource && audioSource->volume > 0) {
        // Clamped so that the last step ends exactly at 0: from 0.775, six steps leave 0.025 and
        // the seventh gives 0. The source is left playing, only silent.
        audioSource->volume = std::max(0.0f, audioSource->volume - kFadeStep);
        co_await engine::Wait(kFadeOutWait);
    }
    fadeRoutine_.reset();
}
