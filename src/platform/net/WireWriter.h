/*
 * Builds a message by appending to one growing buffer, in the forms WireReader expects back.
 * Nothing in the output marks a value's type, so the reader must make the matching calls in the
 * same order. No size limits are applied here, while the reader rejects lengths above the bound
 * its caller passes.
 */
#pragma once
// Appends values to a byte buffer in the wire's encoding: varints (LEB128, zigzag for signed values),
// little-endian fixed-width integers and IEEE-754 floats, length-prefixed bytes and strings.

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace net {

class WireWriter {
  public:
    void U8(std::uint8_t v) { buf_.push_back(v); }
    void U16(std::uint16_t v) {
        buf_.push_back(static_cast<std::uint8_t>(v));
        buf_.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    void U32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            buf_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void U64(std::uint64_t v) {
        for (int i = 0; i < 8; ++i)
            buf_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void VarU64(std::uint64_t v) {
        // Low seven bits first, the top bit set while more follow: 300 is written as 0xAC 0x02,
        // and 0 still takes one byte.
        while (v >= 0x80) {
            buf_.push_back(static_cast<std::uint8_t>(v) | 0x80);
            v >>= 7;
        }
        buf_.push_back(static_cast<std::uint8_t>(v));
    }
    void VarI64(std::int64_t v) {
        // The arithmetic shift gives all ones for a negative value, so -2 becomes 3 and 2 becomes
        // 4, keeping small magnitudes short.
        VarU64((static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63));
    }
    void F32(float v) {
        std::uint32_t u;
        std::memcpy(&u, &v, sizeof u);
        U32(u);
    }
    void F64(double v) {
        std::uint64_t u;
        std::memcpy(&u, &v, sizeof u);
        U64(u);
    }
    void Bool(bool v) { U8(v ? 1 : 0); }
    void Bytes(std::span<const std::uint8_t> b) { buf_.insert(buf_.end(), b.begin(), b.end()); }
    void LengthPrefixed(std::span<const std::uint8_t> b) {
        VarU64(b.size());
        Bytes(b);
    }
    void String(std::string_view s) {
        VarU64(s.size());
        buf_.insert(buf_.end(), s.begin(), s.end());
    }

    std::size_t size() const { return buf_.size(); }
    bool empty() const { return buf_.empty(); }
    // Further writes may reallocate the buffer and leave this span dangling.
    std::span<const std::uint8_t> view() const { return buf_; }
    std::vector<std::uint8_t>& buffer() { return buf_; }
    void Clear() { buf_.clear(); }

  private:
    std::vector<std::uint8_t> buf_;
};

}  // namespace net
