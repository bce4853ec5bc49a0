#pragma once
// Replicates the local position and rotation of an object that its owner moves (a held piece): owner to
// server to the other observers, on the unreliable sequenced channel, newest state winning. States are
// quantised against a bounds box that the game gives (the same on every peer) and sent only when they
// changed, at most maxSendRate times a second; the state it comes to rest in is sent a few times more, so
// that one lost datagram cannot leave the others with a stale position for good. Scale is not replicated.
// Nothing polls it: where this process moves the object, a change of the transform puts it on the network
// manager's list of moved transforms, which sends what is due once a frame; one at rest costs nothing.

#include <engine/Transform.h>
#include <net/NetworkComponent.h>
#include <net/Quantize.h>

#include <optional>

namespace net {

class NetworkTransform final : public NetworkComponent, private engine::TransformListener {
  public:
    static constexpr double kDefaultSendRate = 30;  // states a second
    static constexpr float kDefaultExtent = 16;     // world units from the origin on each axis
    static constexpr int kRestRepeats = 2;          // extra sends of the state it stopped in

    // In the object's local space (relative to its parent).
    void SetBounds(const Bounds& bounds) { bounds_ = bounds; }
    const Bounds& GetBounds() const { return bounds_; }
    double maxSendRate = kDefaultSendRate;

    std::uint64_t StatesSent() const { return statesSent_; }

    ~NetworkTransform() override;
    void Awake() override;
    void OnNetworkSpawn() override;
    void OnDestroy() override;
    // Eases an observed transform towards the newest state while one is under way.
    void Update() override;

  private:
    friend class NetworkManager;
    // Where this process is the one that moves the object (the server for its own objects, the owning
    // client for its), a change queues it for sending.
    void OnTransformChanged(engine::Transform&) override;
    // Sends the state if one is due (on a server, on its frames for observers when it has them); false
    // once nothing is left to send until the next change.
    bool SendPending(double now, bool due);
    void StopListening();
    // A state from the wire: applied here, and on the server kept to be passed on to the others.
    void Receive(const QuantizedTransform& state, bool relay);
    bool DueForSend(double now) const;
    void Sent(const QuantizedTransform& state, double now);

    Bounds bounds_{{-kDefaultExtent, -kDefaultExtent, -kDefaultExtent},
                   {kDefaultExtent, kDefaultExtent, kDefaultExtent}};
    QuantizedTransform lastSent_;
    bool hasSent_ = false;
    int restRepeatsLeft_ = 0;
    double lastSentAt_ = 0;
    std::optional<QuantizedTransform> relay_;
    bool relayQueued_ = false;
    bool sender_ = false;     // this process moves the object
    bool listening_ = false;  // to its transform
    bool sendQueued_ = false;
    std::uint64_t statesSent_ = 0;

    // Easing of observed states (NetworkConfig::smoothObservedTransforms).
    struct Easing {
        engine::Vector3 fromPosition, toPosition;
        engine::Quaternion fromRotation, toRotation;
        double startedAt = 0;
        double seconds = 0;
    };
    std::optional<Easing> easing_;
    double lastReceivedAt_ = -1;
};

}  // namespace net
