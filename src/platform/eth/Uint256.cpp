/*
 * Converts 256-bit numbers to and from decimal text, 0x quantities and big-endian bytes. The
 * parsers build the value digit by digit and lean on the checked integer type, which throws on
 * overflow, to enforce the upper bound; they turn that into FormatError. On the way out,
 * ToQuantity builds on ToMinimalBigEndian, which in turn trims the result of ToBigEndian32.
 */
#include <eth/Bytes.h>
#include <eth/Errors.h>
#include <eth/Uint256.h>

#include <algorithm>

namespace eth {
namespace {

constexpr std::size_t kWordBytes = 32;
constexpr unsigned kByteBits = 8;
constexpr unsigned kByteMask = 0xFF;
constexpr unsigned kDecimalBase = 10;
constexpr unsigned kHexBase = 16;

}  // namespace

Uint256 ParseDecimal(std::string_view text) {
    if (text.empty())
        throw FormatError("empty number");
    Uint256 value = 0;
    try {
        for (char c : text) {
            if (c < '0' || c > '9')
                throw FormatError("not a decimal number");
            // For "12" the value goes 0, 1, 12. A step past 2^256-1 throws overflow_error, which
            // is caught below.
            value = value * kDecimalBase + static_cast<unsigned>(c - '0');
        }
    } catch (const std::overflow_error&) {
        throw FormatError("number larger than 256 bits");
    }
    return value;
}

std::string ToDecimal(const Uint256& value) {
    return value.str();
}

Uint256 ParseQuantity(std::string_view text) {
    if (!text.starts_with("0x") && !text.starts_with("0X"))
        throw FormatError("quantity without 0x");
    text.remove_prefix(2);
    if (text.empty())
        throw FormatError("empty quantity");
    Uint256 value = 0;
    try {
        for (char c : text) {
            const int d = HexDigitValue(c);
            if (d < 0)
                throw FormatError("not a hex quantity");
            // "0x1f" gives 1, then 1 * 16 + 15 = 31. Leading zeros leave the value at 0, so they
            // don't count towards the size limit.
            value = value * kHexBase + static_cast<unsigned>(d);
        }
    } catch (const std::overflow_error&) {
        throw FormatError("quantity larger than 256 bits");
    }
    return value;
}

std::string ToQuantity(const Uint256& value) {
    // Zero has no bytes in minimal form, so the search below would find no digit and substr would
    // throw.
    if (value == 0)
        return "0x0";
    const Bytes bytes = ToMinimalBigEndian(value);
    std::string hex = ToHex(bytes, false);
    // Whole bytes can still start with a zero digit: 256 is the bytes 01 00, hex "0100", and
    // becomes "0x100".
    const auto first = hex.find_first_not_of('0');
    return "0x" + hex.substr(first);
}

Uint256 FromBigEndian(ByteView bytes) {
    if (bytes.size() > kWordBytes)
        throw FormatError("more than 32 bytes for a 256-bit number");
    Uint256 value = 0;
    // The bytes 01 02 give 1 * 256 + 2 = 258; an empty view gives 0.
    for (std::uint8_t b : bytes)
        value = (value << kByteBits) | b;
    return value;
}

Hash256 ToBigEndian32(const Uint256& value) {
    Hash256 out{};
    Uint256 v = value;
    // Fills from the last byte backwards, lowest byte first. The decrement sits in the test so
    // that the unsigned index stops after 0 without being used wrapped.
    for (std::size_t i = kWordBytes; i-- > 0;) {
        out[i] = static_cast<std::uint8_t>(static_cast<unsigned>(v & kByteMask));
        v >>= kByteBits;
    }
    return out;
}

Bytes ToMinimalBigEndian(const Uint256& value) {
    const Hash256 full = ToBigEndian32(value);
    auto first = std::find_if(full.begin(), full.end(), [](std::uint8_t b) { return b != 0; });
    return Bytes(first, full.end());
}

}  // namespace eth
