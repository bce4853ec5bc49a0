#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).

#include <crypto/Errors.h>

#include <string>
#include <string_view>

namespace crypto {

std::string Base64Encode(std::string_view bytes);
// Throws FormatError on characters outside the alphabet, a bad length or misplaced padding.
std::string Base64Decode(std::string_view text);

}  // namespace crypto
