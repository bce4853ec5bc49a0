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

NetworkTransform::~NetworkTransform() {
    if (!relayQueued_)
        return;
    if (NetworkObject* o = networkObject(); o && o->networkManager())
        o->networkManager()->ForgetRelay(*this);
}

void NetworkTransform::OnNetworkSpawn() {
    // Observers have the full-precision placement from the spawn.
    lastSent_ = Quantize(transform().localPosition(), transform().localRotation(), bounds_);
    hasSent_ = true;
    relay_.reset();
}

bool NetworkTransform::DueForSend(double now) const {
    if (maxSendRate <= 0)
        return false;
    return now - lastSentAt_ + kSendSlackSeconds >= 1.0 / maxSendRate;
}

void NetworkTransform::Sent(const QuantizedTransform& state, double now) {
    lastSent_ = state;
    hasSent_ = true;
    lastSentAt_ = now;
    ++statesSent_;
}

void NetworkTransform::LateUpdate() {
    NetworkObject* o = networkObject();
    if (!o || !o->IsSpawned())
        return;
    NetworkManager* m = o->networkManager();
    if (!m)
        return;
    if (m->IsServer() ? !o->IsOwnedByServer() : !o->IsOwner())
        return;
    const double now = m->world().time().unscaledTime;
    if (!DueForSend(now))
        return;
    const QuantizedTransform state =
        Quantize(transform().localPosition(), transform().localRotation(), bounds_);
    const bool changed = !hasSent_ || !(state == lastSent_);
    if (!changed && restRepeatsLeft_ == 0)
        return;
    restRepeatsLeft_ = changed ? kRestRepeats : restRepeatsLeft_ - 1;
    m->SendTransform(*o, state);
    Sent(state, now);
}

void NetworkTransform::Receive(const QuantizedTransform& state, bool relay) {
    engine::Vector3 position;
    engine::Quaternion rotation;
    Dequantize(state, bounds_, position, rotation);
    transform().SetLocalPosition(position);
    transform().SetLocalRotation(rotation);
    if (!relay)
        return;
    relay_ = state;  // the newest wins over any not yet passed on
    if (!relayQueued_) {
        relayQueued_ = true;
        networkObject()->networkManager()->QueueRelay(*this);
    }
}

}  // namespace net
