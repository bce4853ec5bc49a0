#pragma once
// Byte strings and their "0x" hex text.

#include <http/Escape.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace eth {

using Bytes = std::vector<std::uint8_t>;
using Hash256 = std::array<std::uint8_t, 32>;
using ByteView = std::span<const std::uint8_t>;

// Lower-case hex, with "0x" in front unless told otherwise.
std::string ToHex(ByteView bytes, bool prefix = true);
// Accepts an optional "0x" and either letter case. Throws FormatError for an odd length or a non-hex digit.
Bytes FromHex(std::string_view text);
using http::HexDigitValue;
// FromHex that also demands exactly N bytes.
template <std::size_t N>
std::array<std::uint8_t, N> FixedFromHex(std::string_view text);

inline ByteView View(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace eth
