/*
 * Hashes a byte view with Crypto++ in one Update and Final pass.
 */
#include <eth/Keccak.h>

#include <cryptopp/keccak.h>

namespace eth {

Hash256 Keccak256(ByteView data) {
    CryptoPP::Keccak_256 hash;
    hash.Update(data.data(), data.size());
    Hash256 out{};
    hash.Final(out.data());
    return out;
}

}  // namespace eth
