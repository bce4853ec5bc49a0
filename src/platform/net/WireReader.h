#pragma once
// Reads the encoding of WireWriter from bytes that may come from anyone. Every read checks what is left
// and every length or count against a bound; a violation throws DecodeError and nothing is read past the
// end of the input.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace net {

class DecodeError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class WireReader {
  public:
    explicit WireReader(std::span<const std::uint8_t> data) : data_(data) {}

    std::uint8_t U8();
    std::uint16_t U16();
    std::uint32_t U32();
    std::uint64_t U64();
    std::uint64_t VarU64();
    std::int64_t VarI64();
    // A varint that must fit 32 bits.
    std::uint32_t VarU32();
    float F32();
    double F64();
    // Only 0 and 1 are booleans.
    bool Bool();
    // A varint count no larger than max; `what` names it in the error.
    std::size_t Count(std::size_t max, const char* what);
    std::span<const std::uint8_t> Bytes(std::size_t n);
    std::span<const std::uint8_t> LengthPrefixed(std::size_t max, const char* what);
    // A length-prefixed text of at most maxLength bytes, viewed in place.
    std::string_view StringView(std::size_t maxLength, const char* what);
    std::string String(std::size_t maxLength, const char* what) {
        return std::string(StringView(maxLength, what));
    }

    std::size_t remaining() const { return data_.size() - pos_; }
    bool AtEnd() const { return pos_ == data_.size(); }
    // Trailing bytes after a complete value are as malformed as missing ones.
    void ExpectEnd(const char* what) const;

  private:
    void Need(std::size_t n) const;
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
};

}  // namespace net
