/*
 * Turns typed messages into bytes and back. A packet is a run of framed messages, each made of a
 * kind byte, a variable-length size and a body. An EncodeBody overload writes the body and
 * AppendFramed puts the frame around it; DecodePacket walks the frames and hands each body to
 * DecodeBody. The bytes carry no field names, so an EncodeBody overload and its DecodeBody case
 * have to agree on every field and its order. Input that breaks a rule checked here ends in a
 * DecodeError.
 */
#include <net/Messages.h>
#include <net/Protocol.h>

#include <string>

namespace net {

namespace {

void WriteVector(WireWriter& w, const engine::Vector3& v) {
    w.F32(v.x);
    w.F32(v.y);
    w.F32(v.z);
}
engine::Vector3 ReadVector(WireReader& r) {
    engine::Vector3 v;
    // One read per statement fixes the order; as arguments of a single call the reads could run in
    // any order.
    v.x = r.F32();
    v.y = r.F32();
    v.z = r.F32();
    return v;
}

// Spawn and Parent share this layout: position, rotation as x, y, z, w, then scale. ReadPlacement
// must mirror it.
void WritePlacement(WireWriter& w, const engine::Vector3& p, const engine::Quaternion& q,
                    const engine::Vector3& s) {
    WriteVector(w, p);
    w.F32(q.x);
    w.F32(q.y);
    w.F32(q.z);
    w.F32(q.w);
    WriteVector(w, s);
}
void ReadPlacement(WireReader& r, engine::Vector3& p, engine::Quaternion& q, engine::Vector3& s) {
    p = ReadVector(r);
    q.x = r.F32();
    q.y = r.F32();
    q.z = r.F32();
    q.w = r.F32();
    s = ReadVector(r);
}

void WriteRpc(WireWriter& w, const RpcMessage& m) {
    w.VarU64(m.objectId);
    w.VarU64(m.component);
    w.VarU64(m.rpc);
    // The arguments go last and without a length of their own, because the frame already tells
    // where the body ends.
    w.Bytes(m.args);
}
void ReadRpc(WireReader& r, std::span<const std::uint8_t> body, RpcMessage& m) {
    m.objectId = r.VarU64();
    // Indexes start at 0, so the largest legal one is a step below kMaxComponents, while Spawn's
    // component count may reach kMaxComponents itself.
    m.component = static_cast<std::uint32_t>(r.Count(kMaxComponents - 1, "component index"));
    m.rpc = static_cast<std::uint32_t>(r.Count(kMaxRpcs - 1, "rpc index"));
    m.args = r.Bytes(r.remaining());
}

// The reader spans this one body, so a malformed message cannot read into the next. Cases with a
// fixed layout finish with ExpectEnd to reject left-over bytes; Variables and the two RPC kinds
// need none, as their last field takes all that remains.
Message DecodeBody(MessageKind kind, std::span<const std::uint8_t> body) {
    WireReader r(body);
    switch (kind) {
        case MessageKind::Hello: {
            HelloMessage m;
            m.protocolVersion = r.VarU32();
            m.payload = r.LengthPrefixed(kMaxConnectionPayload, "connection payload");
            r.ExpectEnd("hello");
            return m;
        }
        case MessageKind::Approved: {
            ApprovedMessage m;
            m.clientId = r.VarU64();
            r.ExpectEnd("approval");
            return m;
        }
        case MessageKind::Refused: {
            RefusedMessage m;
            m.reason = r.StringView(kMaxNameLength, "refusal reason");
            r.ExpectEnd("refusal");
            return m;
        }
        case MessageKind::SceneLoad: {
            SceneLoadMessage m;
            m.sequence = r.VarU32();
            m.sceneName = r.StringView(kMaxNameLength, "scene name");
            r.ExpectEnd("scene load");
            return m;
        }
        case MessageKind::SceneEvent: {
            SceneEventMessage m;
            m.sequence = r.VarU32();
            std::uint8_t p = r.U8();
            // Checked before the cast, so that progress holds one of the two named values and
            // later code need not handle others.
            if (p != static_cast<std::uint8_t>(SceneProgress::UnloadComplete) &&
                p != static_cast<std::uint8_t>(SceneProgress::LoadComplete)) {
                throw DecodeError("unknown scene progress");
            }
            m.progress = static_cast<SceneProgress>(p);
            r.ExpectEnd("scene event");
            return m;
        }
        case MessageKind::Spawn: {
            SpawnMessage m;
            m.objectId = r.VarU64();
            // Spawn alone refuses id 0 here; the other cases leave the id to whoever handles the
            // message.
            if (m.objectId == 0)
                throw DecodeError("object id 0");
            m.templateName = r.StringView(kMaxNameLength, "template name");
            m.objectName = r.StringView(kMaxNameLength, "object name");
            m.ownerClientId = r.VarU64();
            m.parentId = r.VarU64();
            m.flags = r.U8();
            // Refuses any bit outside the known set. Were kKnownFlags 0x03, flags of 0x05 would
            // leave 0x04 and throw.
            if (m.flags & ~SpawnMessage::kKnownFlags)
                throw DecodeError("unknown spawn flags");
            ReadPlacement(r, m.position, m.rotation, m.scale);
            // The count is bounded before the reserve, so a few bytes of input cannot demand a
            // huge allocation.
            std::size_t n = r.Count(kMaxComponents, "component count");
            m.componentStates.reserve(n);
            for (std::size_t i = 0; i < n; ++i) {
                // A state may be as long as what is left of the body, so the frame is its only
                // limit.
                m.componentStates.push_back(r.LengthPrefixed(r.remaining(), "component state"));
            }
            r.ExpectEnd("spawn");
            return m;
        }
        case MessageKind::Despawn: {
            DespawnMessage m;
            m.objectId = r.VarU64();
            r.ExpectEnd("despawn");
            return m;
        }
        case MessageKind::Variables: {
            VariablesMessage m;
            m.objectId = r.VarU64();
            m.component = static_cast<std::uint32_t>(r.Count(kMaxComponents - 1, "component index"));
            m.changes = r.Bytes(r.remaining());
            // A sender with nothing changed must send no message at all, since an empty one is an
            // error.
            if (m.changes.empty())
                throw DecodeError("variables without changes");
            return m;
        }
        case MessageKind::ServerRpc: {
            ServerRpcMessage m;
            ReadRpc(r, body, m);
            return m;
        }
        case MessageKind::ClientRpc: {
            ClientRpcMessage m;
            ReadRpc(r, body, m);
            return m;
        }
        case MessageKind::Transform: {
            TransformMessage m;
            m.objectId = r.VarU64();
            // Axes and rotation stay in their packed integer form; nothing is converted to floats
            // here.
            for (auto& axis : m.state.position)
                axis = r.U16();
            m.state.rotation = r.U32();
            r.ExpectEnd("transform");
            return m;
        }
        case MessageKind::Parent: {
            ParentMessage m;
            m.objectId = r.VarU64();
            m.parentId = r.VarU64();
            ReadPlacement(r, m.position, m.rotation, m.scale);
            r.ExpectEnd("parent");
            return m;
        }
    }
    // Reached when the kind byte, which DecodePacket casts unchecked, matches no case.
    throw DecodeError("unknown message kind " + std::to_string(static_cast<int>(kind)));
}

}  // namespace

// There is an overload for each type and no catch-all, so an unrelated type added to Message does
// not compile until it gets a kind here.
MessageKind KindOf(const Message& m) {
    struct Visitor {
        MessageKind operator()(const HelloMessage&) const { return MessageKind::Hello; }
        MessageKind operator()(const ApprovedMessage&) const { return MessageKind::Approved; }
        MessageKind operator()(const RefusedMessage&) const { return MessageKind::Refused; }
        MessageKind operator()(const SceneLoadMessage&) const { return MessageKind::SceneLoad; }
        MessageKind operator()(const SceneEventMessage&) const { return MessageKind::SceneEvent; }
        MessageKind operator()(const SpawnMessage&) const { return MessageKind::Spawn; }
        MessageKind operator()(const DespawnMessage&) const { return MessageKind::Despawn; }
        MessageKind operator()(const VariablesMessage&) const { return MessageKind::Variables; }
        MessageKind operator()(const ServerRpcMessage&) const { return MessageKind::ServerRpc; }
        MessageKind operator()(const ClientRpcMessage&) const { return MessageKind::ClientRpc; }
        MessageKind operator()(const TransformMessage&) const { return MessageKind::Transform; }
        MessageKind operator()(const ParentMessage&) const { return MessageKind::Parent; }
    };
    return std::visit(Visitor{}, m);
}

void EncodeBody(WireWriter& w, const HelloMessage& m) {
    // Written with VarU64 but read back with VarU32, so the value has to fit 32 bits; the scene
    // sequence numbers work the same way.
    w.VarU64(m.protocolVersion);
    w.LengthPrefixed(m.payload);
}
void EncodeBody(WireWriter& w, const ApprovedMessage& m) {
    w.VarU64(m.clientId);
}
void EncodeBody(WireWriter& w, const RefusedMessage& m) {
    // Cut to the limit that DecodeBody enforces, so a long reason arrives shortened instead of
    // failing to decode. The cut counts bytes and may split a multi-byte character.
    w.String(m.reason.substr(0, kMaxNameLength));
}
void EncodeBody(WireWriter& w, const SceneLoadMessage& m) {
    w.VarU64(m.sequence);
    // Unlike the refusal reason, names are not shortened here, so the caller has to keep them
    // within kMaxNameLength for the receiver.
    w.String(m.sceneName);
}
void EncodeBody(WireWriter& w, const SceneEventMessage& m) {
    w.VarU64(m.sequence);
    w.U8(static_cast<std::uint8_t>(m.progress));
}
void EncodeBody(WireWriter& w, const SpawnMessage& m) {
    w.VarU64(m.objectId);
    w.String(m.templateName);
    w.String(m.objectName);
    w.VarU64(m.ownerClientId);
    w.VarU64(m.parentId);
    w.U8(m.flags);
    WritePlacement(w, m.position, m.rotation, m.scale);
    w.VarU64(m.componentStates.size());
    for (auto& s : m.componentStates)
        w.LengthPrefixed(s);
}
void EncodeBody(WireWriter& w, const DespawnMessage& m) {
    w.VarU64(m.objectId);
}
void EncodeBody(WireWriter& w, const VariablesMessage& m) {
    w.VarU64(m.objectId);
    w.VarU64(m.component);
    w.Bytes(m.changes);
}
// Serves both ServerRpcMessage and ClientRpcMessage through their base. Their bodies are laid out
// alike, so only the kind byte in the frame tells them apart.
void EncodeBody(WireWriter& w, const RpcMessage& m) {
    WriteRpc(w, m);
}
void EncodeBody(WireWriter& w, const TransformMessage& m) {
    w.VarU64(m.objectId);
    for (auto axis : m.state.position)
        w.U16(axis);
    w.U32(m.state.rotation);
}
void EncodeBody(WireWriter& w, const ParentMessage& m) {
    w.VarU64(m.objectId);
    w.VarU64(m.parentId);
    WritePlacement(w, m.position, m.rotation, m.scale);
}

// Appends to what packet already holds, so several messages can share one packet. The kind has to
// match the overload that wrote the body; nothing here checks it.
void AppendFramed(std::vector<std::uint8_t>& packet, MessageKind kind, std::span<const std::uint8_t> body) {
    packet.push_back(static_cast<std::uint8_t>(kind));
    std::uint64_t n = body.size();
    // Seven bits at a time, lowest first, with the top bit set while more follow: a size of 300
    // becomes 0xAC 0x02. A size below 128 takes one byte, and an empty body still writes a 0.
    while (n >= 0x80) {
        packet.push_back(static_cast<std::uint8_t>(n) | 0x80);
        n >>= 7;
    }
    packet.push_back(static_cast<std::uint8_t>(n));
    packet.insert(packet.end(), body.begin(), body.end());
}

// Messages are appended as they are decoded. If a later one throws, the earlier ones are already
// in out, and the caller decides whether to use them.
void DecodePacket(std::span<const std::uint8_t> packet, std::vector<Message>& out) {
    if (packet.empty())
        throw DecodeError("empty packet");
    WireReader r(packet);
    while (!r.AtEnd()) {
        auto kind = static_cast<MessageKind>(r.U8());
        // The length may not exceed what is left of the packet, so a truncated last message is an
        // error.
        auto body = r.LengthPrefixed(r.remaining(), "message length");
        out.push_back(DecodeBody(kind, body));
    }
}

}  // namespace net
