// The audio manager headless on the virtual clock: the order of placement sounds and its reset, the
// music's volume ramps, and the Loading state that holds the reset off.

#include "core/GameManager.h"
#include "core/PuzzleSettings.h"
#include "puzzle/PuzzleSounds.h"
#include "ui/AudioManager.h"

#include <audio/AudioSource.h>
#include <engine/World.h>

#include <gtest/gtest.h>

#include "support/WorldStepper.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using testing_support::WorldStepper;
using GameStates = Korvel::GameManager::GameStates;

// Runs one audio manager in a world of its own and records the path and volume of each clip its
// effects source plays. Tests trigger sounds through Place, move the virtual clock with the
// stepper and compare the record, or read the music source's volume frame by frame. The recorder
// is attached before the first frame, and TearDown releases the subscription and the scope before
// the world they depend on.
class AudioManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        world = stepper.MakeWorld("audio");
        scope.emplace(*world);
        auto& o = world->CreateObject("AudioManager");
        manager = &o.AddComponent<AudioManager>();
        subscription =
            manager->effectsSource->played.Subscribe([this](const audio::AudioClip& clip, float volume) {
                played.push_back(clip.path);
                volumes.push_back(volume);
            });
        stepper.Frame();
    }
    void TearDown() override {
        // Needed because the Loading test leaves the state at Playing.
        Korvel::GameManager::gameState() = GameStates::Initialized;
        subscription = {};
        scope.reset();
        world.reset();
    }
    // A piece snaps in: the hook the pieces call.
    void Place() { world->Local<PuzzleSounds>().PiecePlaced(); }
    static std::string Sound(int i) { return "AudioClips/Puzzles/place_" + std::to_string(i) + ".wav"; }

    WorldStepper stepper;
    std::unique_ptr<engine::World> world;
    // Optional because a scope needs a world, and that exists only from SetUp on.
    std::optional<engine::World::Scope> scope;
    AudioManager* manager = nullptr;
    engine::Subscription subscription;
    std::vector<std::string> played;
    std::vector<float> volumes;
};

TEST_F(AudioManagerTest, QuickPlacementsWalkTheListAndAPauseOfFiveSecondsStartsItAgain) {
    for (int i = 0; i < 3; ++i) {
        Place();
        stepper.Seconds(1);
    }
    // With the second already passed in the loop, six seconds lie between the third and fourth
    // placements, while the earlier ones were one second apart and kept the list going.
    stepper.Seconds(5);
    Place();
    EXPECT_EQ(played, (std::vector<std::string>{Sound(0), Sound(1), Sound(2), Sound(0)}));
    for (float v : volumes)
        EXPECT_FLOAT_EQ(v, Korvel::PuzzleSettings::puzzleVolume());
}

TEST_F(AudioManagerTest, TheListWrapsAroundAfterItsLastSound) {
    manager->audioInformation.audioInformation.resize(2);
    for (int i = 0; i < 3; ++i) {
        Place();
        stepper.Seconds(0.5);
    }
    EXPECT_EQ(played, (std::vector<std::string>{Sound(0), Sound(1), Sound(0)}));
}

TEST_F(AudioManagerTest, LoadingHoldsTheResetOffSoTheListGoesOnAfterwards) {
    Place();
    Korvel::GameManager::gameState() = GameStates::Loading;
    // One frame in Loading is enough to drop the reset that the placement left pending. The eight
    // seconds that follow are longer than the usual pause, yet the next sound is the second one.
    stepper.Frame();
    EXPECT_FALSE(manager->resetPending());
    stepper.Seconds(8);
    Korvel::GameManager::gameState() = GameStates::Playing;
    Place();
    EXPECT_EQ(played, (std::vector<std::string>{Sound(0), Sound(1)}));
}

TEST_F(AudioManagerTest, MenuMusicRampsUpInFiveStepsAndDownToSilenceInSeven) {
    manager->PlayMainMenuAudio();
    audio::AudioSource& music = *manager->audioSource;
    EXPECT_TRUE(music.isPlaying());
    EXPECT_FALSE(music.loop);
    int steps = 0;
    // Matches no real volume, so the value found before the first frame counts as a step. With
    // equal steps, five values ending at 0.15 + 5 * kFadeStep mean the first is already one step
    // above 0.15.
    float last = -1;
    for (int frame = 0; frame < 120; ++frame) {
        if (music.volume != last) {
            last = music.volume;
            ++steps;
        }
        stepper.Frame();
    }
    EXPECT_EQ(steps, 5);
    EXPECT_FLOAT_EQ(music.volume, 0.15f + 5 * AudioManager::kFadeStep);

    manager->FadeOut();
    // last keeps the final volume of the ramp up, so only changes made by the fade out are
    // counted.
    steps = 0;
    for (int frame = 0; frame < 120; ++frame) {
        if (music.volume != last) {
            last = music.volume;
            ++steps;
        }
        stepper.Frame();
    }
    EXPECT_EQ(steps, 7);
    EXPECT_FLOAT_EQ(music.volume, 0);
}

TEST_F(AudioManagerTest, ASecondManagerLeavesTheFirstInCharge) {
    auto& other = world->CreateObject("AudioManager (2)");
    other.AddComponent<AudioManager>();
    stepper.Frame();
    EXPECT_EQ(AudioManager::SharedInstance(), manager);
    Place();
    // The recorder listens to the first manager's source alone, so one entry means that manager
    // still answers the hook, and answers it once.
    EXPECT_EQ(played.size(), 1u);
}

}  // namespace
