/*
 * Hashes a prefixed text and recovers the signer's address from that hash.
 */
#include <eth/Keccak.h>
#include <eth/PersonalMessage.h>
#include <eth/Secp256k1.h>

namespace eth {

Hash256 PersonalMessageHash(std::string_view text) {
    // Kept apart from the next literal: a hex escape is greedy and would take the E of "Ethereum"
    // as another digit.
    std::string data = "\x19";
    data += "Ethereum Signed Message:\n";
    data += std::to_string(text.size());
    data += text;
    return Keccak256(std::string_view(data));
}

std::string RecoverPersonalSigner(std::string_view text, std::string_view signatureHex) {
    return RecoverAddress(PersonalMessageHash(text), ParseSignature(signatureHex));
}

}  // namespace eth
