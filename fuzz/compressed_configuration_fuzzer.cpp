// libFuzzer target for the compressed configuration a board receives in a replicated string. With an
// even first byte the rest is the text as it arrives; with an odd one the rest is the gzip stream itself
// (Base64-encoded here), so that mutations reach the inflater rather than die in the Base64 reader. Any
// input must decode or be refused with the crypto layer's errors or DocumentError.

#include "puzzle/CompressedConfiguration.h"
#include "puzzle/PuzzleJson.h"

#include <crypto/Base64.h>
#include <crypto/Errors.h>

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string text = data[0] % 2 == 0 ? std::string(rest) : crypto::Base64Encode(rest);
    try {
        puzzle::DecompressConfiguration(text);
    } catch (const crypto::Error&) {
    } catch (const puzzle::DocumentError&) {
    }
    return 0;
}
