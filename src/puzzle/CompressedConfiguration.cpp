/*
 * Packs a configuration into text that can be replicated, and unpacks it by undoing the same steps
 * in reverse. The checked path measures the finished text, since its size is known only after
 * compression.
 */
#include "puzzle/CompressedConfiguration.h"

#include "puzzle/PuzzleJson.h"

#include <crypto/Base64.h>
#include <crypto/Gzip.h>

namespace puzzle {

ConfigurationTooLarge::ConfigurationTooLarge(std::size_t size_)
    : std::length_error("compressed configuration is " + std::to_string(size_) + " bytes, more than the " +
                        std::to_string(kCompressedConfigurationCapacity) + " a board can carry"),
      size(size_) {}

std::string CompressConfigurationUnchecked(const PuzzleConfiguration& configuration) {
    return crypto::Base64Encode(crypto::GzipCompress(WritePuzzleConfiguration(configuration)));
}

std::string CompressConfiguration(const PuzzleConfiguration& configuration) {
    std::string text = CompressConfigurationUnchecked(configuration);
    // The limit applies to the Base64 text: at 4 characters for every 3 bytes, 4093 characters
    // leave room for 1023 groups, or 3069 bytes of gzip data.
    if (text.size() > kCompressedConfigurationCapacity)
        throw ConfigurationTooLarge(text.size());
    return text;
}

PuzzleConfiguration DecompressConfiguration(std::string_view text) {
    // The JSON reader removes a leading byte-order mark, should a sender have written one.
    return ReadPuzzleConfiguration(
        crypto::GzipDecompress(crypto::Base64Decode(text), kMaxConfigurationTextBytes));
}

}  // namespace puzzle
