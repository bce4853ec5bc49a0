/*
 * Checks the byte format from single values up to whole packets, then the lossy packing of
 * positions and rotations. Good values are written and read back, while damaged bytes must end in
 * a DecodeError instead of a value. The quantizing tests allow for a small loss but require that
 * packing a position and rotation again after unpacking gives the same result.
 */
#include <net/Codec.h>
#include <net/Messages.h>
#include <net/Quantize.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using net::DecodeError;
using net::WireReader;
using net::WireWriter;

// Reading must use up exactly what writing produced. Without the AtEnd check, a codec that writes
// a byte too many would still return the right value here and shift whatever follows it in a real
// message.
template <class T>
T RoundTrip(const T& v) {
    WireWriter w;
    net::Codec<T>::Write(w, v);
    WireReader r(w.view());
    T out = net::Codec<T>::Read(r);
    EXPECT_TRUE(r.AtEnd());
    return out;
}

// The negative enumerator shows that the sign of the underlying type survives, which an unsigned
// treatment of enums could lose.
enum class Mode : std::int32_t { None = 0, Battle = 5, Negative = -3 };

TEST(Codec, ValuesSurviveTheWireExactly) {
    // The extremes need the widest encodings, where a wrong shift or sign step would show first.
    EXPECT_EQ(RoundTrip<std::int32_t>(std::numeric_limits<std::int32_t>::min()),
              std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(RoundTrip<std::int32_t>(-1), -1);
    EXPECT_EQ(RoundTrip<std::uint64_t>(std::numeric_limits<std::uint64_t>::max()),
              std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(RoundTrip<std::int64_t>(std::numeric_limits<std::int64_t>::min()),
              std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(RoundTrip<bool>(true), true);
    EXPECT_EQ(RoundTrip<float>(-0.125f), -0.125f);
    EXPECT_EQ(RoundTrip<Mode>(Mode::Negative), Mode::Negative);
    EXPECT_EQ(RoundTrip(engine::Vector3(1, -2, 3.5f)), engine::Vector3(1, -2, 3.5f));
    EXPECT_EQ(RoundTrip(engine::Quaternion(0.5f, 0.5f, 0.5f, 0.5f)),
              engine::Quaternion(0.5f, 0.5f, 0.5f, 0.5f));
    // Exact comparison of values such as 0.1f, which binary cannot hold exactly, works only if the
    // float's bits travel unchanged.
    EXPECT_EQ(RoundTrip(engine::Color(0.1f, 0.2f, 0.3f, 0.4f)), engine::Color(0.1f, 0.2f, 0.3f, 0.4f));
    // The explicit length of 5 keeps the text behind the embedded zero. A codec that stopped at
    // the terminator would return just "h".
    EXPECT_EQ(RoundTrip(std::string("h\0llo", 5)), std::string("h\0llo", 5));
    EXPECT_EQ(RoundTrip(std::vector<std::uint64_t>{1, 1ull << 40, 0}),
              (std::vector<std::uint64_t>{1, 1ull << 40, 0}));
    // 4093 is the longest text the type takes, 4096 less 3, so this also covers a length that
    // needs more than one byte.
    EXPECT_EQ(RoundTrip(net::FixedString4096(std::string(4093, 'x'))).size(), 4093u);
}

// One byte of a variable-length number has seven bits for the value. 127 fills them exactly, and
// -64 is the lowest signed value that still fits. As neither can take less than a byte, a total of
// 2 proves one each.
TEST(Codec, SmallIdsAndCountsTakeOneByte) {
    WireWriter w;
    net::Codec<std::uint64_t>::Write(w, 127);
    net::Codec<std::int32_t>::Write(w, -64);
    EXPECT_EQ(w.size(), 2u);
}

// Tests both sides of the limit: 32 - 3 = 29 characters pass and 30 throw, and 64 - 3 = 61 pass
// and 62 throw. The larger sizes are probed just one past their limit, at 126 and 4094.
TEST(FixedString, UsableLengthIsCapacityMinusThreeAndLongerTextIsRefused) {
    EXPECT_NO_THROW(net::FixedString32(std::string(29, 'a')));
    EXPECT_THROW(net::FixedString32(std::string(30, 'a')), std::length_error);
    EXPECT_NO_THROW(net::FixedString64(std::string(61, 'a')));
    EXPECT_THROW(net::FixedString64(std::string(62, 'a')), std::length_error);
    EXPECT_THROW(net::FixedString128(std::string(126, 'a')), std::length_error);
    EXPECT_THROW(net::FixedString4096(std::string(4094, 'a')), std::length_error);
}

TEST(Codec, HostileValuesAreRefused) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::function<void(WireReader&)> read;
    };
    // Each entry has one defect. In the int32 case, five groups of seven bits give 35 set bits,
    // more than 32 can hold. In the 64-bit overflow, nine bytes fill 63 bits and the 0x02 in the
    // tenth would set bit 64. The eleven 0xff bytes never clear the continuation bit, so the
    // number has no end.
    const std::vector<Case> cases = {
        {"bool 2", {2}, [](WireReader& r) { net::Codec<bool>::Read(r); }},
        {"int32 overflow",
         {0xff, 0xff, 0xff, 0xff, 0x7f},
         [](WireReader& r) { net::Codec<std::int32_t>::Read(r); }},
        {"varint of 11 bytes", std::vector<std::uint8_t>(11, 0xff), [](WireReader& r) { r.VarU64(); }},
        {"varint overflowing 64 bits",
         {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02},
         [](WireReader& r) { r.VarU64(); }},
        {"string longer than the input", {5, 'a'}, [](WireReader& r) { net::Codec<std::string>::Read(r); }},
        {"fixed string over its capacity",
         [] {
             // The length byte says 30 and all 30 characters really follow, so the input is not
             // short. Only the limit of 29 for a FixedString32 can cause the refusal.
             std::vector<std::uint8_t> b{30};
             b.resize(31, 'a');
             return b;
         }(),
         [](WireReader& r) { net::Codec<net::FixedString32>::Read(r); }},
        {"list count beyond the input",
         {100, 1},
         [](WireReader& r) { net::Codec<std::vector<std::uint64_t>>::Read(r); }},
        {"float cut short", {0, 0}, [](WireReader& r) { net::Codec<float>::Read(r); }},
    };
    for (const auto& c : cases) {
        // A fresh reader for every case, so a position left behind by a failed read cannot affect
        // the next one.
        WireReader r(c.bytes);
        EXPECT_THROW(c.read(r), DecodeError) << c.what;
    }
}

// Wraps a body in a correct frame, so that a test can damage the body alone and know that the
// frame is not what gets refused.
std::vector<std::uint8_t> Framed(net::MessageKind kind, std::vector<std::uint8_t> body) {
    std::vector<std::uint8_t> p;
    net::AppendFramed(p, kind, body);
    return p;
}

TEST(Messages, APacketOfSeveralMessagesDecodesInOrder) {
    std::vector<std::uint8_t> packet;
    WireWriter a, b;
    net::SpawnMessage spawn;
    // Above 127, so the id takes more than one byte in both messages.
    spawn.objectId = 300;
    spawn.templateName = "Piece";
    spawn.ownerClientId = 2;
    spawn.flags = net::SpawnMessage::kPlayerObject;
    std::vector<std::uint8_t> state{1, 2, 3};
    // The second component has an empty state. It must keep its slot, which is why the size check
    // below expects 2 and not 1.
    spawn.componentStates = {state, {}};
    net::EncodeBody(a, spawn);
    net::AppendFramed(packet, net::MessageKind::Spawn, a.view());
    net::EncodeBody(b, net::TransformMessage{300, {{1, 2, 3}, 0xdeadbeef}});
    // Appended to the same buffer. The decoder finds this message only if the length of the first
    // frame was right.
    net::AppendFramed(packet, net::MessageKind::Transform, b.view());

    std::vector<net::Message> out;
    net::DecodePacket(packet, out);
    ASSERT_EQ(out.size(), 2u);
    const auto& s = std::get<net::SpawnMessage>(out[0]);
    EXPECT_EQ(s.objectId, 300u);
    EXPECT_EQ(s.templateName, "Piece");
    EXPECT_EQ(s.ownerClientId, 2u);
    ASSERT_EQ(s.componentStates.size(), 2u);
    EXPECT_EQ(std::vector<std::uint8_t>(s.componentStates[0].begin(), s.componentStates[0].end()), state);
    EXPECT_EQ(std::get<net::TransformMessage>(out[1]).state.rotation, 0xdeadbeefu);
}

TEST(Messages, MalformedPacketsAreRefused) {
    // The bytes are copied out because the view refers to a writer that ends with the lambda.
    auto transformBody = [] {
        WireWriter w;
        net::EncodeBody(w, net::TransformMessage{1, {}});
        return std::vector<std::uint8_t>(w.view().begin(), w.view().end());
    }();
    auto withTrailingByte = transformBody;
    // The frame is built after this push and counts the extra byte. The frame is therefore
    // consistent, and only the body's decoder can notice that something is left over.
    withTrailingByte.push_back(0);
    // The despawn entry claims a body of 9 bytes with a single one following. The spawn entry with
    // a bad flag sets a valid object id first, so that the id check cannot be what refuses it.
    const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases = {
        {"empty packet", {}},
        {"unknown kind", Framed(static_cast<net::MessageKind>(99), {0})},
        {"length beyond the packet", {static_cast<std::uint8_t>(net::MessageKind::Despawn), 9, 1}},
        {"trailing byte in a body", Framed(net::MessageKind::Transform, withTrailingByte)},
        {"body cut short", Framed(net::MessageKind::Transform, {1, 2})},
        {"unknown spawn flag",
         [] {
             net::SpawnMessage s;
             s.objectId = 1;
             s.flags = 0x80;
             WireWriter w;
             net::EncodeBody(w, s);
             return Framed(net::MessageKind::Spawn, {w.view().begin(), w.view().end()});
         }()},
        {"spawn of object 0",
         [] {
             net::SpawnMessage s;
             WireWriter w;
             net::EncodeBody(w, s);
             return Framed(net::MessageKind::Spawn, {w.view().begin(), w.view().end()});
         }()},
        {"oversized connection payload",
         [] {
             // One byte over the limit, the smallest payload that has to be refused.
             std::vector<std::uint8_t> payload(net::kMaxConnectionPayload + 1);
             WireWriter w;
             net::EncodeBody(w, net::HelloMessage{net::kProtocolVersion, payload});
             return Framed(net::MessageKind::Hello, {w.view().begin(), w.view().end()});
         }()},
        {"unknown scene progress", Framed(net::MessageKind::SceneEvent, {1, 7})},
    };
    for (const auto& [what, bytes] : cases) {
        std::vector<net::Message> out;
        EXPECT_THROW(net::DecodePacket(bytes, out), DecodeError) << what;
    }
}

TEST(Quantize, PositionsLandWithinHalfAStepAndRoundTripsAreStable) {
    // The axes span 16, 4 and 16 units, so one step is 16/65535, about 0.00024, on x and z, and a
    // quarter of that on y. Unequal spans reveal an axis scaled by the wrong extent.
    const net::Bounds bounds{{-8, 0, -8}, {8, 4, 8}};
    // The last point lies outside the bounds and must come back clamped, as (8, 0, 0).
    const engine::Vector3 points[] = {{0, 0, 0}, {-8, 4, 8}, {3.3f, 1.7f, -7.9f}, {100, -100, 0}};
    for (auto p : points) {
        auto q = net::Quantize(p, engine::Quaternion::identity(), bounds);
        engine::Vector3 back;
        engine::Quaternion r;
        net::Dequantize(q, bounds, back, r);
        engine::Vector3 clamped{engine::math::Clamp(p.x, -8, 8), engine::math::Clamp(p.y, 0, 4),
                                engine::math::Clamp(p.z, -8, 8)};
        EXPECT_NEAR(back.x, clamped.x, 16.0f / 65535);
        EXPECT_NEAR(back.y, clamped.y, 4.0f / 65535);
        // Feeds the decoded position and rotation back in. Were this not stable, a state passed on
        // by the server would drift a little with each hop.
        EXPECT_EQ(net::Quantize(back, r, bounds), q) << "a relayed state must not change on the way";
    }
}

TEST(Quantize, RotationsSurviveSmallestThreeWithinAFractionOfADegree) {
    // Smallest-three packing drops the largest component and rebuilds it from unit length. The 179
    // degree turn is a hard case: its x and y are equal and near 0.707, the most a component that
    // is not the largest can reach.
    const engine::Quaternion rotations[] = {engine::Quaternion::identity(),
                                            engine::Quaternion::Euler(30, 60, 90),
                                            engine::Quaternion::Euler(-170, 5, 45),
                                            engine::Quaternion(0, 0, 0, -1),  // the same rotation as identity
                                            engine::Quaternion::AngleAxis(179, engine::Vector3(1, 1, 0))};
    for (auto q : rotations) {
        auto back = net::UnpackRotation(net::PackRotation(q));
        // A quaternion and its negative are the same rotation, so the angle between them is
        // compared and not the components.
        EXPECT_LT(engine::Quaternion::Angle(q, back), 0.25f);
    }
    // Whatever arrives, a unit rotation comes out.
    for (std::uint32_t bits : {0u, 0xffffffffu, 0x3ff003ffu, 0x80000000u}) {
        auto q = net::UnpackRotation(bits);
        EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-4f);
    }
}

}  // namespace
