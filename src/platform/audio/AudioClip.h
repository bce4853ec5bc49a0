#pragma once
// A sound asset by resource path, loaded once per World: the clip record every role keeps, and the
// decoded samples the audio device holds for it while it plays.

#include <engine/World.h>

#include <filesystem>
#include <memory>
#include <string>

namespace audio {

struct AudioClip {
    std::string path;            // relative to the resource root, such as "AudioClips/Puzzles/place_0.wav"
    std::filesystem::path file;  // where it is read from
};

using SharedClip = std::shared_ptr<const AudioClip>;

// The clip of the resource path, the same record on every call; null (and one log line for that path)
// when the file does not exist.
SharedClip LoadClip(engine::World& world, const std::string& path);

}  // namespace audio
