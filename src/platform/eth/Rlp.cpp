/*
 * Encodes strings, integers and lists by putting a header from AppendLength before the payload.
 * Nesting is built from the inside out: items are encoded first, then EncodeList joins them.
 */
#include <eth/Rlp.h>

namespace eth::rlp {
namespace {

constexpr std::uint8_t kShortStringBase = 0x80;
constexpr std::uint8_t kLongStringBase = 0xB7;
constexpr std::uint8_t kShortListBase = 0xC0;
constexpr std::uint8_t kLongListBase = 0xF7;
constexpr std::size_t kShortLimit = 55;  // longer payloads carry their length in extra bytes
constexpr std::uint8_t kSingleByteLimit = 0x80;

// Up to 55 bytes the header is one byte. A 56-byte string needs one length byte, so it starts 0xB8
// 0x38; one of 1024 bytes starts 0xB9 0x04 0x00.
void AppendLength(Bytes& out, std::size_t length, std::uint8_t shortBase, std::uint8_t longBase) {
    if (length <= kShortLimit) {
        out.push_back(static_cast<std::uint8_t>(shortBase + length));
        return;
    }
    const Bytes lengthBytes = ToMinimalBigEndian(Uint256(length));
    out.push_back(static_cast<std::uint8_t>(longBase + lengthBytes.size()));
    out.insert(out.end(), lengthBytes.begin(), lengthBytes.end());
}

}  // namespace

Bytes EncodeString(ByteView bytes) {
    Bytes out;
    // A byte below 0x80 is its own encoding; 0x80 itself becomes 0x81 0x80.
    if (bytes.size() == 1 && bytes[0] < kSingleByteLimit) {
        out.push_back(bytes[0]);
        return out;
    }
    AppendLength(out, bytes.size(), kShortStringBase, kLongStringBase);
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

Bytes EncodeUint(const Uint256& value) {
    const Bytes minimal = ToMinimalBigEndian(value);
    return EncodeString(minimal);
}

Bytes EncodeList(const std::vector<Bytes>& encodedItems) {
    // The header counts the encoded bytes of the items, not the number of items.
    std::size_t total = 0;
    for (const auto& item : encodedItems)
        total += item.size();
    Bytes out;
    AppendLength(out, total, kShortListBase, kLongListBase);
    for (const auto& item : encodedItems)
        out.insert(out.end(), item.begin(), item.end());
    return out;
}

}  // namespace eth::rlp
