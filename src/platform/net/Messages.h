#pragma once
// The messages of the wire protocol. A packet is a sequence of messages, each one byte of kind, a varint
// body length and the body. Decoded messages view the packet's bytes in place: they live as long as it.
// DecodePacket checks every length, count, flag and kind and throws DecodeError on any violation.

#include <engine/Math.h>
#include <net/Quantize.h>
#include <net/WireReader.h>
#include <net/WireWriter.h>

#include <cstdint>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

namespace net {

enum class MessageKind : std::uint8_t {
    Hello = 1,       // client -> server, first message: protocol version and connection payload
    Approved = 2,    // server -> client: the client's id
    Refused = 3,     // server -> client: why, before the server disconnects
    SceneLoad = 4,   // server -> client: load this scene (single)
    SceneEvent = 5,  // client -> server: progress of a scene load
    Spawn = 6,       // server -> client
    Despawn = 7,     // server -> client
    Variables = 8,   // server -> client: changed replicated variables of one component
    ServerRpc = 9,   // client -> server
    ClientRpc = 10,  // server -> client
    Transform = 11,  // owner -> server -> observers, unreliable
    Parent = 12,     // server -> client: an object's parent changed
};

struct HelloMessage {
    std::uint32_t protocolVersion = 0;
    std::span<const std::uint8_t> payload;
};
struct ApprovedMessage {
    std::uint64_t clientId = 0;
};
struct RefusedMessage {
    std::string_view reason;
};
struct SceneLoadMessage {
    std::uint32_t sequence = 0;
    std::string_view sceneName;
};
enum class SceneProgress : std::uint8_t { UnloadComplete = 1, LoadComplete = 2 };
struct SceneEventMessage {
    std::uint32_t sequence = 0;
    SceneProgress progress = SceneProgress::LoadComplete;
};
struct SpawnMessage {
    static constexpr std::uint8_t kPlayerObject = 1;
    static constexpr std::uint8_t kDestroyWithScene = 2;
    // Bind to the receiver's own copy from its scene, found by the key in templateName.
    static constexpr std::uint8_t kSceneObject = 4;
    static constexpr std::uint8_t kKnownFlags = kPlayerObject | kDestroyWithScene | kSceneObject;

    std::uint64_t objectId = 0;
    std::string_view templateName;  // the scene key for a scene object
    std::string_view objectName;    // empty when it is the template's name
    std::uint64_t ownerClientId = 0;
    std::uint64_t parentId = 0;  // 0: no parent
    std::uint8_t flags = 0;
    engine::Vector3 position;  // local to the parent
    engine::Quaternion rotation;
    engine::Vector3 scale = engine::Vector3::one();
    // One block per networked component, in the object's component order: every variable's value.
    std::vector<std::span<const std::uint8_t>> componentStates;
};
struct DespawnMessage {
    std::uint64_t objectId = 0;
};
struct VariablesMessage {
    std::uint64_t objectId = 0;
    std::uint32_t component = 0;
    std::span<const std::uint8_t> changes;  // count, then (variable index, value) pairs
};
struct RpcMessage {
    std::uint64_t objectId = 0;
    std::uint32_t component = 0;
    std::uint32_t rpc = 0;
    std::span<const std::uint8_t> args;
};
struct ServerRpcMessage : RpcMessage {};
struct ClientRpcMessage : RpcMessage {};
struct TransformMessage {
    std::uint64_t objectId = 0;
    QuantizedTransform state;
};
struct ParentMessage {
    std::uint64_t objectId = 0;
    std::uint64_t parentId = 0;  // 0: no parent
    // The object's local transform under its new parent.
    engine::Vector3 position;
    engine::Quaternion rotation;
    engine::Vector3 scale = engine::Vector3::one();
};

using Message = std::variant<HelloMessage, ApprovedMessage, RefusedMessage, SceneLoadMessage,
                             SceneEventMessage, SpawnMessage, DespawnMessage, VariablesMessage,
                             ServerRpcMessage, ClientRpcMessage, TransformMessage, ParentMessage>;

MessageKind KindOf(const Message& m);

// Bodies, without the kind byte and length that PacketBuilder puts in front.
void EncodeBody(WireWriter& w, const HelloMessage& m);
void EncodeBody(WireWriter& w, const ApprovedMessage& m);
void EncodeBody(WireWriter& w, const RefusedMessage& m);
void EncodeBody(WireWriter& w, const SceneLoadMessage& m);
void EncodeBody(WireWriter& w, const SceneEventMessage& m);
void EncodeBody(WireWriter& w, const SpawnMessage& m);
void EncodeBody(WireWriter& w, const DespawnMessage& m);
void EncodeBody(WireWriter& w, const VariablesMessage& m);
void EncodeBody(WireWriter& w, const RpcMessage& m);
void EncodeBody(WireWriter& w, const TransformMessage& m);
void EncodeBody(WireWriter& w, const ParentMessage& m);

// Appends one framed message (kind, length, body) to a packet.
void AppendFramed(std::vector<std::uint8_t>& packet, MessageKind kind, std::span<const std::uint8_t> body);

// Decodes every message of a packet, appending to `out`. An empty packet is malformed.
void DecodePacket(std::span<const std::uint8_t> packet, std::vector<Message>& out);

}  // namespace net
