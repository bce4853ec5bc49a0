#pragma once
// gzip (RFC 1952) streams in memory.

#include <crypto/Errors.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace crypto {

// Default compression level; the header carries no name and no time, so equal input gives equal output.
std::string GzipCompress(std::string_view data);

// Largest output GzipDecompress produces unless told otherwise: protects against expansion bombs.
constexpr std::size_t kDefaultMaxInflatedSize = 64u << 20;

// Throws DataError for anything that is not one complete gzip stream, or expands past maxSize.
std::string GzipDecompress(std::string_view data, std::size_t maxSize = kDefaultMaxInflatedSize);

}  // namespace crypto
