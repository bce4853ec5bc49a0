#pragma once
// The failures of the chain layer, kept apart so callers can catch the kind they expect.

#include <stdexcept>
#include <string>

namespace eth {

struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Text that is not in the expected form: hex, address, number, signature, key.
struct FormatError : Error {
    using Error::Error;
};
// A signature that cannot be used: wrong length, bad recovery id, high s, no recoverable key.
struct SignatureError : Error {
    using Error::Error;
};
// Values that do not fit their ABI types, or ABI data that does not decode.
struct AbiError : Error {
    using Error::Error;
};
// The node could not be reached or answered with something that is not JSON-RPC.
struct TransportError : Error {
    using Error::Error;
};
// The node answered with a JSON-RPC error. `data` holds revert data as hex text when the node sent it.
struct RpcError : Error {
    RpcError(long long code, const std::string& message, std::string data = {})
        : Error(message), code(code), data(std::move(data)) {}
    long long code;
    std::string data;
};

}  // namespace eth
