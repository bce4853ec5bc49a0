#pragma once
// The game's sounds, synthesised: placement notes, the piece-change blip, the level fanfare and the menu
// music. Written as 16-bit mono PCM WAV files.

#include <cstdint>
#include <string>
#include <vector>

namespace contentgen {

constexpr int kSampleRate = 22050;  // samples per second

struct Sound {
    std::string id;              // the clip id, also its file name without extension
    std::vector<float> samples;  // -1..1
};

// The placement sounds, played in turn: a rising run of marimba-like notes.
std::vector<Sound> PlacementSounds(std::uint64_t seed);
Sound PieceChangeSound();
Sound LevelCompleteSound();
Sound MenuMusic(std::uint64_t seed);

std::string EncodeWav(const std::vector<float>& samples);

}  // namespace contentgen
