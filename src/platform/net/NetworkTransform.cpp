#include <engine/GameObject.h>
#include <engine/World.h>
#include <net/NetworkManager.h>
#include <net/NetworkObject.h>
#include <net/NetworkTransform.h>

namespace net {

namespace {
// Frame times jitter; a state due within this much is sent now rather than a frame late.
constexpr double kSendSlackSeconds = 1e-4;
}  // namespace

void NetworkTransform::OnNetworkSpawn() {
    // Observers have the full-precision placement from the spawn.
    lastSent_ = Quantize(transform().localPosition(), transform().localRotation(), bounds_);
    hasSent_ = true;
    relay_.reset();
}

bool NetworkTransform::DueForSend() const {
    if (maxSendRate <= 0)
        return false;
    return world().time().unscaledTime - lastSentAt_ + kSendSlackSeconds >= 1.0 / maxSendRate;
}

void NetworkTransform::Sent(const QuantizedTransform& state) {
    lastSent_ = state;
    hasSent_ = true;
    lastSentAt_ = world().time().unscaledTime;
    ++statesSent_;
}

void NetworkTransform::LateUpdate() {
    NetworkObject* o = networkObject();
    NetworkManager* m = o ? o->networkManager() : nullptr;
    if (!o || !o->IsSpawned() || !m || !m->IsListening() || !DueForSend())
        return;
    QuantizedTransform state;
    if (m->IsServer()) {
        if (!o->IsOwnedByServer()) {
            // The owner moves it: pass on only what the owner sent.
            if (!relay_)
                return;
            state = *relay_;
            relay_.reset();
        } else {
            state = Quantize(transform().localPosition(), transform().localRotation(), bounds_);
            if (hasSent_ && state == lastSent_)
                return;
        }
    } else if (o->IsOwner() && m->IsConnectedClient()) {
        state = Quantize(transform().localPosition(), transform().localRotation(), bounds_);
        if (hasSent_ && state == lastSent_)
            return;
    } else {
        return;
    }
    m->SendTransform(*o, state);
    Sent(state);
}

void NetworkTransform::Receive(const QuantizedTransform& state, bool relay) {
    engine::Vector3 position;
    engine::Quaternion rotation;
    Dequantize(state, bounds_, position, rotation);
    transform().SetLocalPosition(position);
    transform().SetLocalRotation(rotation);
    if (relay)
        relay_ = state;  // the newest wins over any not yet passed on
}

}  // namespace net
