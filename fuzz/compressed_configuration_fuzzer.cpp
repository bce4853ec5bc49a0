// libFuzzer target for the compressed configuration a board receives in a replicated string. The first
// byte says what the rest is: the text as it arrives, the gzip stream itself (Base64-encoded here, so
// that mutations reach the inflater rather than die in the Base64 reader), or the JSON document
// (compressed and encoded here, so that they reach the document reader through the whole chain). Any
// input must decode or be refused with the crypto layer's errors or DocumentError.

#include "puzzle/CompressedConfiguration.h"
#include "puzzle/PuzzleJson.h"

#include <crypto/Base64.h>
#include <crypto/Errors.h>
#include <crypto/Gzip.h>

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string text;
    switch (data[0] % 3) {
        case 0:
            text = rest;
            break;
        case 1:
            text = crypto::Base64Encode(rest);
            break;
        case 2:
            text = crypto::Base64Encode(crypto::GzipCompress(rest));
            break;
    }
    try {
        puzzle::DecompressConfiguration(text);
    } catch (const crypto::Error&) {
    } catch (const puzzle::DocumentError&) {
    }
    return 0;
}
