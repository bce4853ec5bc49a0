// The audio device on SDL's disk driver: what plays reaches the output file, volumes scale it, clips
// decode once, and a missing device leaves the game silent with one log line.

#include "support/SoundFile.h"
#include "support/TempDir.h"

#include <audio/AudioClip.h>
#include <audio/AudioDevice.h>
#include <audio/AudioSource.h>
#include <engine/LogCapture.h>
#include <engine/World.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

namespace {

constexpr const char* kPlace = "AudioClips/Puzzles/place_0.wav";
// The disk driver writes as fast as real time; this much covers the clip with room to spare.
constexpr auto kListen = std::chrono::milliseconds(600);
constexpr auto kFrame = std::chrono::milliseconds(16);

std::unique_ptr<engine::World> MakeWorld(const std::filesystem::path& dir) {
    engine::WorldOptions o;
    o.resourceRoot = std::filesystem::path(PUZZLER_SOURCE_DIR) / "data";
    o.dataDir = dir / "data";
    return std::make_unique<engine::World>(std::move(o));
}

using testing_support::PeakSample;

// Plays the clip once through a fresh device at the given master volume; the peak of what was written.
int PlayOnce(float master) {
    const auto dir = testing_support::FreshTempDir("audio-disk");
    const auto out = dir / "out.raw";
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
    {
        auto world = MakeWorld(dir);
        engine::World::Scope scope(*world);
        audio::AudioDevice* device = audio::AudioDevice::Open(*world);
        EXPECT_NE(device, nullptr);
        if (!device)
            return -1;
        device->SetVolumes({master, 1, 1});
        auto& source = world->CreateObject("Source").AddComponent<audio::AudioSource>();
        source.PlayOneShot(audio::LoadClip(*world, kPlace));
        source.PlayOneShot(audio::LoadClip(*world, kPlace), 0.5f);
        EXPECT_EQ(device->decodedClips(), 1u) << "one clip, decoded once";
        const auto end = std::chrono::steady_clock::now() + kListen;
        while (std::chrono::steady_clock::now() < end) {
            world->Tick();
            std::this_thread::sleep_for(kFrame);
        }
    }
    return PeakSample(out);
}

TEST(AudioDevice, WhatPlaysReachesTheOutputAndTheMasterVolumeScalesIt) {
    const int full = PlayOnce(1);
    const int quiet = PlayOnce(0.25f);
    const int silent = PlayOnce(0);
    EXPECT_GT(full, 1000) << "the clip is heard";
    EXPECT_LT(quiet, full * 0.5) << "a quarter of the master volume is quieter";
    EXPECT_GT(quiet, 0);
    EXPECT_EQ(silent, 0);
}

TEST(AudioDevice, NoDeviceMeansSilenceAndOneLine) {
    const auto dir = testing_support::FreshTempDir("audio-none");
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    engine::log::Capture log;
    auto world = MakeWorld(dir);
    engine::World::Scope scope(*world);
    EXPECT_EQ(audio::AudioDevice::Open(*world), nullptr);
    EXPECT_EQ(log.Count("no audio device"), 1u);
    auto& source = world->CreateObject("Source").AddComponent<audio::AudioSource>();
    source.clip = audio::LoadClip(*world, kPlace);
    source.Play();
    EXPECT_TRUE(source.isPlaying()) << "the source keeps its state for whoever reads it";
    world->Tick();
}

TEST(AudioDevice, AMissingClipIsNullWithOneLineHoweverOftenItIsAskedFor) {
    const auto dir = testing_support::FreshTempDir("audio-missing");
    engine::log::Capture log;
    auto world = MakeWorld(dir);
    engine::World::Scope scope(*world);
    EXPECT_EQ(audio::LoadClip(*world, "AudioClips/Puzzles/none.wav"), nullptr);
    EXPECT_EQ(audio::LoadClip(*world, "AudioClips/Puzzles/none.wav"), nullptr);
    EXPECT_EQ(log.Count("none.wav"), 1u);
    EXPECT_EQ(audio::LoadClip(*world, kPlace), audio::LoadClip(*world, kPlace));
}

}  // namespace
