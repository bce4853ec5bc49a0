/*
 * Converts between bytes and hex text. Decoding goes through FromHex, which drops the prefix and
 * validates the digits; FixedFromHex adds a length check on top.
 */
#include <eth/Bytes.h>
#include <eth/Errors.h>

#include <algorithm>

namespace eth {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr int kNibbleBits = 4;
constexpr unsigned kNibbleMask = 0xF;

int Nibble(char c) {
    const int v = HexDigitValue(c);
    if (v < 0)
        throw FormatError("not a hex digit");
    return v;
}

}  // namespace

std::string ToHex(ByteView bytes, bool prefix) {
    std::string out = prefix ? "0x" : "";
    out.reserve(out.size() + bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out += kHexDigits[b >> kNibbleBits];
        out += kHexDigits[b & kNibbleMask];
    }
    return out;
}

Bytes FromHex(std::string_view text) {
    // At most one prefix is dropped; a bare "0x" or an empty text decodes to no bytes.
    if (text.starts_with("0x") || text.starts_with("0X"))
        text.remove_prefix(2);
    if (text.size() % 2 != 0)
        throw FormatError("hex text of odd length");
    Bytes out(text.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // The first digit of a pair is the high half: "1f" gives (1 << 4) | 15 = 31.
        out[i] = static_cast<std::uint8_t>((Nibble(text[2 * i]) << kNibbleBits) | Nibble(text[2 * i + 1]));
    }
    return out;
}

template <std::size_t N>
std::array<std::uint8_t, N> FixedFromHex(std::string_view text) {
    Bytes bytes = FromHex(text);
    // Must precede the copy, which would run past the array if there were more than N bytes.
    if (bytes.size() != N)
        throw FormatError("hex text of the wrong length");
    std::array<std::uint8_t, N> out{};
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return out;
}

// The template body is visible only in this source file, so other files can link only the sizes
// instantiated here; a new size needs its own line.
template std::array<std::uint8_t, 4> FixedFromHex<4>(std::string_view);
template std::array<std::uint8_t, 20> FixedFromHex<20>(std::string_view);
template std::array<std::uint8_t, 32> FixedFromHex<32>(std::string_view);
template std::array<std::uint8_t, 65> FixedFromHex<65>(std::string_view);

}  // namespace eth
