#pragma once
// A sound source as data: its clip, volume, loop and mute, play and stop, and one-shots over whatever it
// plays. Every role keeps it; where an audio device exists the device plays it, and headless roles and
// tests read what it was asked to play.

#include <audio/AudioClip.h>

#include <engine/Component.h>
#include <engine/Event.h>

#include <cstdint>

namespace audio {

// Which of the player's volumes a source follows besides the master volume.
enum class Bus { Music, Effects };

class AudioSource : public engine::Component {
  public:
    SharedClip clip;
    float volume = 1;  // 0..1
    bool loop = false;
    bool mute = false;
    Bus bus = Bus::Effects;

    void Play();
    void Stop();
    // Playing: asked to play and, with a device, not yet at the end of its clip.
    bool isPlaying() const;
    // Plays the clip once at volume × volumeScale, over what the source plays; a null clip is ignored.
    void PlayOneShot(const SharedClip& oneShot, float volumeScale = 1);

    // Every start of the source's clip and every one-shot, with the volume asked for.
    engine::Event<const AudioClip&, float> played;

    void OnDestroy() override;

  private:
    friend class AudioDevice;
    bool playing_ = false;
    int channel_ = -1;  // the device's channel of the clip, or -1
};

}  // namespace audio
