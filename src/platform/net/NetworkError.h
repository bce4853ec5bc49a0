#pragma once
// Failures of the networked-object layer, thrown to the caller that misused it. Callers that expect a
// kind (a client that has left, an object despawned meanwhile) catch that kind and go on.

#include <stdexcept>
#include <string>

namespace net {

class NetworkError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The client id is not (or no longer) connected.
class UnknownClientError : public NetworkError {
  public:
    explicit UnknownClientError(std::uint64_t clientId)
        : NetworkError("client " + std::to_string(clientId) + " is not connected"), clientId(clientId) {}
    std::uint64_t clientId;
};

// The operation needs a spawned object.
class NotSpawnedError : public NetworkError {
  public:
    using NetworkError::NetworkError;
};

}  // namespace net
