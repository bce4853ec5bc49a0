#pragma once
// Signed personal messages (EIP-191 version 0x45): what a wallet signs when it signs a text.

#include <eth/Bytes.h>

#include <string>
#include <string_view>

namespace eth {

// Keccak-256 of 0x19, "Ethereum Signed Message:", a line feed, the decimal byte length and the text.
Hash256 PersonalMessageHash(std::string_view text);

// The lower-case address whose key signed the text. Throws SignatureError for an unusable signature.
std::string RecoverPersonalSigner(std::string_view text, std::string_view signatureHex);

}  // namespace eth
