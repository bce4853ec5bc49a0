/*
 * Decodes values from a byte span by moving one cursor forward, so calls must follow the order in
 * which the values were written. Fixed-size reads go through Need before touching the data, and
 * the larger forms build on the smaller ones. A throw does not rewind the cursor: after a failed
 * varint or bound check, the bytes already read stay consumed.
 */
#include <net/WireReader.h>

#include <cstring>
#include <limits>
#include <string>

namespace net {

namespace {
constexpr int kMaxVarintBytes = 10;  // 64 bits in 7-bit groups
}

void WireReader::Need(std::size_t n) const {
    // Compared with what is left rather than as pos_ + n, which could wrap for a huge n.
    if (n > remaining())
        throw DecodeError("message ends early");
}

std::uint8_t WireReader::U8() {
    Need(1);
    return data_[pos_++];
}

std::uint16_t WireReader::U16() {
    Need(2);
    std::uint16_t v = static_cast<std::uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
}

std::uint32_t WireReader::U32() {
    Need(4);
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(data_[pos_ + i]) << (8 * i);
    pos_ += 4;
    return v;
}

std::uint64_t WireReader::U64() {
    Need(8);
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= static_cast<std::uint64_t>(data_[pos_ + i]) << (8 * i);
    pos_ += 8;
    return v;
}

std::uint64_t WireReader::VarU64() {
    std::uint64_t v = 0;
    for (int i = 0; i < kMaxVarintBytes; ++i) {
        std::uint8_t b = U8();
        // Nine groups fill 63 bits, so the tenth byte may carry only the last one; the test also
        // rejects a continuation bit there.
        if (i == kMaxVarintBytes - 1 && b > 1)
            throw DecodeError("varint overflows 64 bits");
        v |= static_cast<std::uint64_t>(b & 0x7f) << (7 * i);
        if (!(b & 0x80))
            return v;
    }
    throw DecodeError("varint too long");
}

std::int64_t WireReader::VarI64() {
    std::uint64_t u = VarU64();
    // Undoes zigzag: an odd value flips all bits of its half, so 3 becomes 1 ^ -1 = -2, while 4
    // becomes 2.
    return static_cast<std::int64_t>((u >> 1) ^ (~(u & 1) + 1));
}

std::uint32_t WireReader::VarU32() {
    std::uint64_t v = VarU64();
    if (v > std::numeric_limits<std::uint32_t>::max())
        throw DecodeError("value does not fit 32 bits");
    return static_cast<std::uint32_t>(v);
}

float WireReader::F32() {
    std::uint32_t u = U32();
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

double WireReader::F64() {
    std::uint64_t u = U64();
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
}

bool WireReader::Bool() {
    std::uint8_t b = U8();
    if (b > 1)
        throw DecodeError("boolean is neither 0 nor 1");
    return b == 1;
}

std::size_t WireReader::Count(std::size_t max, const char* what) {
    std::uint64_t n = VarU64();
    // Checked at 64 bits before narrowing, so a huge count cannot shrink into range where size_t
    // is smaller.
    if (n > max)
        throw DecodeError(std::string(what) + " exceeds its bound");
    return static_cast<std::size_t>(n);
}

// Returns a view into the input, not a copy, valid only while the underlying buffer lives.
std::span<const std::uint8_t> WireReader::Bytes(std::size_t n) {
    Need(n);
    auto out = data_.subspan(pos_, n);
    pos_ += n;
    return out;
}

std::span<const std::uint8_t> WireReader::LengthPrefixed(std::size_t max, const char* what) {
    return Bytes(Count(max, what));
}

std::string_view WireReader::StringView(std::size_t maxLength, const char* what) {
    auto b = LengthPrefixed(maxLength, what);
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

void WireReader::ExpectEnd(const char* what) const {
    if (!AtEnd())
        throw DecodeError(std::string("trailing bytes after ") + what);
}

}  // namespace net
