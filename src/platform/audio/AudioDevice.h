#pragma once
// The sound output of a World on SDL2_mixer: SDL's default device, so SDL_AUDIODRIVER picks the driver
// (tests use "disk" with SDL_DISKAUDIOFILE). Only roles with a player open it. Without a device the game
// is silent and says so in one log line; nothing else changes.
//
// A source's loudness is its volume × the master volume × its bus's volume (music or effects).

#include <audio/AudioClip.h>

#include <engine/World.h>

#include <map>
#include <memory>
#include <string>

namespace audio {

class AudioSource;

struct Volumes {
    float master = 1, music = 1, effects = 1;
};

class AudioDevice final : public engine::WorldService {
  public:
    // Adds the device to the World's services. Returns null, after one log line, when no device opens.
    static AudioDevice* Open(engine::World& world);
    static AudioDevice* Of(engine::World& world) { return world.GetService<AudioDevice>(); }
    ~AudioDevice() override;

    void SetVolumes(Volumes v);
    const Volumes& volumes() const { return volumes_; }

    void LateUpdate() override;  // follows the sources' volumes and mutes

    // Called by AudioSource.
    void Play(AudioSource& source);
    void Stop(AudioSource& source);
    bool Playing(const AudioSource& source) const;
    void PlayOneShot(AudioSource& source, const AudioClip& clip, float volume);
    void Forget(AudioSource& source);

    // Clips decoded so far (each once).
    std::size_t decodedClips() const;

  private:
    explicit AudioDevice(engine::World& world);
    struct Chunks;
    int Start(AudioSource& source, const AudioClip& clip, float volume, bool loop);
    float Loudness(const AudioSource& source, float volume) const;

    engine::World& world_;
    Volumes volumes_;
    std::unique_ptr<Chunks> chunks_;
    std::map<int, AudioSource*> channelOwners_;  // one-shots included, so a destroyed source stops them
};

}  // namespace audio
