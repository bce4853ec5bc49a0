#pragma once
// The compressed configuration: a match's PuzzleConfiguration as JSON, gzip-compressed and Base64-encoded,
// as it travels to every board in a replicated 4096-byte string.

#include "puzzle/PuzzleConfiguration.h"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace puzzle {

// The usable length of the replicated 4096-byte string that carries the text.
constexpr std::size_t kCompressedConfigurationCapacity = 4096 - 3;
// Largest JSON text a compressed configuration may expand to; far above any real match.
constexpr std::size_t kMaxConfigurationTextBytes = 1u << 20;

// A configuration whose compressed text would not fit the replicated string. Refused whole: a cut text
// would not decompress on the board.
class ConfigurationTooLarge : public std::length_error {
  public:
    ConfigurationTooLarge(std::size_t size);
    std::size_t size;
};

// The compressed text, at most kCompressedConfigurationCapacity bytes; throws ConfigurationTooLarge.
std::string CompressConfiguration(const PuzzleConfiguration& configuration);
// Without the size check: for a back-end that wants to know how much room a document takes.
std::string CompressConfigurationUnchecked(const PuzzleConfiguration& configuration);
// Throws crypto::FormatError (not Base64), crypto::DataError (not gzip, or too large) or DocumentError.
PuzzleConfiguration DecompressConfiguration(std::string_view text);

}  // namespace puzzle
