#pragma once
// The failures of the crypto layer, kept apart so callers can catch the kind they expect.

#include <stdexcept>

namespace crypto {

struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Input that is not in the expected text form (bad Base64).
struct FormatError : Error {
    using Error::Error;
};
// A cipher failure: wrong length, wrong padding (a wrong key or damaged text), bad key size.
struct CryptographicError : Error {
    using Error::Error;
};
// Compressed data that is not a valid stream, or that expands past the allowed size.
struct DataError : Error {
    using Error::Error;
};

}  // namespace crypto
