#include <algorithm>

#include <engine/GameObject.h>
#include <engine/World.h>
#include <net/NetworkManager.h>
#include <net/NetworkObject.h>
#include <net/NetworkTransform.h>

namespace net {

namespace {
// Frame times jitter; a state due within this much is sent now rather than a frame late.
constexpr double kSendSlackSeconds = 1e-4;
// An observed state is eased in over the time since the one before, within these bounds: a state after a
// long pause (the first move of a piece) comes in at the shortest, never over a long glide.
constexpr double kShortestEaseSeconds = 1.0 / 60;
constexpr double kLongestEaseSeconds = 0.2;
}  // namespace

void NetworkTransform::Awake() {
    SetReceivesUpdate(false);  // only while easing
}

void NetworkTransform::Update() {
    if (!easing_) {
        SetReceivesUpdate(false);
        return;
    }
    const double elapsed = world().time().unscaledTime - easing_->startedAt;
    const float t =
        easing_->seconds > 0 ? static_cast<float>(std::min(1.0, elapsed / easing_->seconds)) : 1.0f;
    transform().SetLocalPosition(engine::Vector3::Lerp(easing_->fromPosition, easing_->toPosition, t));
    transform().SetLocalRotation(engine::Quaternion::Nlerp(easing_->fromRotation, easing_->toRotation, t));
    if (t >= 1) {
        easing_.reset();
        SetReceivesUpdate(false);
    }
}

NetworkTransform::~NetworkTransform() {
    StopListening();
    if (!relayQueued_ && !sendQueued_)
        return;
    if (NetworkObject* o = networkObject(); o && o->networkManager()) {
        if (relayQueued_)
            o->networkManager()->ForgetRelay(*this);
        if (sendQueued_)
            o->networkManager()->ForgetMoved(*this);
    }
}

void NetworkTransform::OnDestroy() {
    StopListening();
}

void NetworkTransform::StopListening() {
    if (!listening_)
        return;
    listening_ = false;
    transform().RemoveListener(this);
}

void NetworkTransform::OnNetworkSpawn() {
    // Observers have the full-precision placement from the spawn.
    lastSent_ = Quantize(transform().localPosition(), transform().localRotation(), bounds_);
    hasSent_ = true;
    restRepeatsLeft_ = 0;
    relay_.reset();
    NetworkObject* o = networkObject();
    NetworkManager* m = o ? o->networkManager() : nullptr;
    // Ownership is fixed at the spawn.
    sender_ = m && (m->IsServer() ? o->IsOwnedByServer() : o->IsOwner());
    if (sender_ && !listening_) {
        listening_ = true;
        transform().AddListener(this);
    }
}

void NetworkTransform::OnTransformChanged(engine::Transform&) {
    if (!sender_ || sendQueued_)
        return;
    NetworkObject* o = networkObject();
    if (!o || !o->IsSpawned() || !o->networkManager())
        return;
    sendQueued_ = true;
    o->networkManager()->QueueMoved(*this);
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

bool NetworkTransform::SendPending(double now, bool due) {
    NetworkObject* o = networkObject();
    NetworkManager* m = o ? o->networkManager() : nullptr;
    if (!m || !o->IsSpawned() || !sender_ || maxSendRate <= 0)
        return false;
    if (!due)
        return true;  // the rate limit holds it
    const QuantizedTransform state =
        Quantize(transform().localPosition(), transform().localRotation(), bounds_);
    const bool changed = !hasSent_ || !(state == lastSent_);
    if (!changed && restRepeatsLeft_ == 0)
        return false;
    restRepeatsLeft_ = changed ? kRestRepeats : restRepeatsLeft_ - 1;
    m->SendTransform(*o, state);
    Sent(state, now);
    return restRepeatsLeft_ > 0;
}

void NetworkTransform::Receive(const QuantizedTransform& state, bool relay) {
    engine::Vector3 position;
    engine::Quaternion rotation;
    Dequantize(state, bounds_, position, rotation);
    NetworkManager* m = networkObject() ? networkObject()->networkManager() : nullptr;
    if (!relay && m && !m->IsServer() && m->config.smoothObservedTransforms) {
        const double now = world().time().unscaledTime;
        const double gap = lastReceivedAt_ < 0 ? 0 : now - lastReceivedAt_;
        lastReceivedAt_ = now;
        easing_ = Easing{transform().localPosition(),
                         position,
                         transform().localRotation(),
                         rotation,
                         now,
                         std::clamp(gap, kShortestEaseSeconds, kLongestEaseSeconds)};
        SetReceivesUpdate(true);
        return;
    }
    easing_.reset();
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
