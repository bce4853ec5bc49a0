/*
 * Keeps the play state of a source and passes each request on to the World's AudioDevice if there
 * is one. The played event fires with or without a device, so listeners see the same requests in a
 * silent role.
 */
#include <audio/AudioDevice.h>
#include <audio/AudioSource.h>

#include <engine/World.h>

namespace audio {

void AudioSource::Play() {
    playing_ = clip != nullptr;
    if (!clip)
        return;
    if (AudioDevice* d = AudioDevice::Of(world()))
        d->Play(*this);
    played.Invoke(*clip, volume);
}

void AudioSource::Stop() {
    playing_ = false;
    if (AudioDevice* d = AudioDevice::Of(world()))
        d->Stop(*this);
}

bool AudioSource::isPlaying() const {
    if (!playing_)
        return false;
    if (AudioDevice* d = AudioDevice::Of(world()))
        return d->Playing(*this);
    // Without a device nothing tracks the clip's end, so even a clip that does not loop counts as
    // playing until Stop.
    return true;
}

void AudioSource::PlayOneShot(const SharedClip& oneShot, float volumeScale) {
    if (!oneShot)
        return;
    if (AudioDevice* d = AudioDevice::Of(world()))
        d->PlayOneShot(*this, *oneShot, volume * volumeScale);
    played.Invoke(*oneShot, volume * volumeScale);
}

void AudioSource::OnDestroy() {
    if (AudioDevice* d = AudioDevice::Of(world()))
        d->Forget(*this);
}

}  // namespace audio
