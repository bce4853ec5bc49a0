/*
 * Plays AudioSources through SDL2_mixer, which mixes a fixed pool of channels. A clip is decoded
 * on first use and its chunk kept until the device goes, so a repeated sound costs one map lookup.
 * Both ways of playing go through Start, which records the owner of the channel it got; only a
 * source's own clip is also remembered in the source. LateUpdate uses that difference to refresh
 * volumes and to release channels that have ended, so it has to run regularly.
 */
#include <audio/AudioDevice.h>
#include <audio/AudioSource.h>

#include <engine/Log.h>

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <unordered_map>

namespace audio {
namespace {

constexpr int kFrequency = 44100;
constexpr int kChannels = 2;
constexpr int kChunkSamples = 1024;
// Enough for music, a burst of placement sounds and the piece-change clip together.
constexpr int kMixChannels = 32;

// Clamps, scales to the mixer's integer range of 0 to 128 and rounds to nearest: 0.3 gives 38.4 +
// 0.5, cut to 38.
int MixVolume(float v) {
    return static_cast<int>(std::clamp(v, 0.0f, 1.0f) * MIX_MAX_VOLUME + 0.5f);
}

}  // namespace

// Both maps are keyed by the clip's resource path. A path in failed is not tried again, so a
// broken clip logs one error instead of one per play.
struct AudioDevice::Chunks {
    std::unordered_map<std::string, Mix_Chunk*> byPath;
    std::unordered_map<std::string, bool> failed;
};

AudioDevice* AudioDevice::Open(engine::World& world) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        engine::log::Error("no audio device ({}): the game runs silent", SDL_GetError());
        return nullptr;
    }
    if (Mix_OpenAudio(kFrequency, MIX_DEFAULT_FORMAT, kChannels, kChunkSamples) != 0) {
        engine::log::Error("no audio device ({}): the game runs silent", Mix_GetError());
        // Balances the SDL_InitSubSystem above, since no AudioDevice exists yet whose destructor
        // would do it.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    Mix_AllocateChannels(kMixChannels);
    return &world.AddService(std::unique_ptr<AudioDevice>(new AudioDevice(world)));
}

AudioDevice::AudioDevice(engine::World& world) : world_(world), chunks_(std::make_unique<Chunks>()) {}

AudioDevice::~AudioDevice() {
    // Order matters: the channels must stop reading the chunks before these are freed, and chunks
    // must be freed while the mixer is still open.
    Mix_HaltChannel(-1);
    for (auto& [path, chunk] : chunks_->byPath)
        Mix_FreeChunk(chunk);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    // SDL itself is shut down only when no other subsystem is still in use, such as a window's
    // video.
    if (SDL_WasInit(0) == 0)
        SDL_Quit();
}

std::size_t AudioDevice::decodedClips() const {
    return chunks_->byPath.size();
}

void AudioDevice::SetVolumes(Volumes v) {
    volumes_ = {std::clamp(v.master, 0.0f, 1.0f), std::clamp(v.music, 0.0f, 1.0f),
                std::clamp(v.effects, 0.0f, 1.0f)};
}

// A muted source keeps its channel and runs on at volume 0. Otherwise the factors multiply: volume
// 0.5, master 0.8 and music 0.5 give 0.2, which MixVolume turns into 26.
float AudioDevice::Loudness(const AudioSource& source, float volume) const {
    if (source.mute)
        return 0;
    return volume * volumes_.master * (source.bus == Bus::Music ? volumes_.music : volumes_.effects);
}

int AudioDevice::Start(AudioSource& source, const AudioClip& clip, float volume, bool loop) {
    Mix_Chunk* chunk = nullptr;
    if (auto it = chunks_->byPath.find(clip.path); it != chunks_->byPath.end()) {
        chunk = it->second;
    } else if (!chunks_->failed.count(clip.path)) {
        chunk = Mix_LoadWAV(clip.file.c_str());
        if (chunk) {
            chunks_->byPath.emplace(clip.path, chunk);
        } else {
            engine::log::Error("audio clip {} does not decode: {}", clip.path, Mix_GetError());
            chunks_->failed.emplace(clip.path, true);
        }
    }
    if (!chunk)
        return -1;
    // The first -1 asks for any free channel. The last argument counts repeats, so -1 loops
    // without end and 0 plays once.
    const int channel = Mix_PlayChannel(-1, chunk, loop ? -1 : 0);
    if (channel < 0)
        return -1;  // every channel busy: the sound is dropped
    Mix_Volume(channel, MixVolume(Loudness(source, volume)));
    channelOwners_[channel] = &source;
    return channel;
}

void AudioDevice::Play(AudioSource& source) {
    Stop(source);
    source.channel_ = Start(source, *source.clip, source.volume, source.loop);
}

void AudioDevice::Stop(AudioSource& source) {
    if (source.channel_ >= 0) {
        Mix_HaltChannel(source.channel_);
        channelOwners_.erase(source.channel_);
        source.channel_ = -1;
    }
}

bool AudioDevice::Playing(const AudioSource& source) const {
    return source.channel_ >= 0 && Mix_Playing(source.channel_) != 0;
}

// The channel number is dropped on purpose: source.channel_ keeps naming the source's own clip, so
// Stop leaves one-shots running.
void AudioDevice::PlayOneShot(AudioSource& source, const AudioClip& clip, float volume) {
    Start(source, clip, volume, false);
}

// Searches the whole map because one-shots are recorded nowhere else. Afterwards no entry points
// at the source, which LateUpdate would otherwise dereference after its destruction.
void AudioDevice::Forget(AudioSource& source) {
    for (auto it = channelOwners_.begin(); it != channelOwners_.end();) {
        if (it->second == &source) {
            Mix_HaltChannel(it->first);
            it = channelOwners_.erase(it);
        } else {
            ++it;
        }
    }
    source.channel_ = -1;
}

void AudioDevice::LateUpdate() {
    // The source's own clip follows its volume as it changes (the music's fades); one-shots keep the
    // volume they started with. Channels that ended are let go.
    for (auto it = channelOwners_.begin(); it != channelOwners_.end();) {
        if (!Mix_Playing(it->first)) {
            if (it->second->channel_ == it->first)
                it->second->channel_ = -1;
            it = channelOwners_.erase(it);
            continue;
        }
        if (it->second->channel_ == it->first)
            Mix_Volume(it->first, MixVolume(Loudness(*it->second, it->second->volume)));
        ++it;
    }
}

}  // namespace audio
