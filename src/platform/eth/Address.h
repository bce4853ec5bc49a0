#pragma once
// Account addresses: 20 bytes, written as "0x" and 40 hex digits. The chain layer hands out addresses
// in lower case everywhere (decoded values, recovered signers), so they compare as exact text;
// ToChecksumAddress gives the mixed-case form for display.

#include <eth/Bytes.h>

#include <array>
#include <string>
#include <string_view>

namespace eth {

using AddressBytes = std::array<std::uint8_t, 20>;

// "0x" and 40 hex digits in any case. A mixed-case text must carry a correct checksum.
bool IsAddress(std::string_view text);
// Throws FormatError when !IsAddress(text).
AddressBytes ParseAddress(std::string_view text);
std::string ToAddressText(const AddressBytes& address);  // lower case
// Lower case of a valid address text.
std::string NormalizeAddress(std::string_view text);
std::string ToChecksumAddress(std::string_view text);

// The address of an uncompressed public key given as its 64 bytes of x and y.
AddressBytes AddressFromPublicKey(const std::array<std::uint8_t, 64>& publicKey);

}  // namespace eth
