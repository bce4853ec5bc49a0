#pragma once
// Limits of the HTTP layer. Deployment settings may override the defaults.

#include <cstddef>

namespace http {

struct HttpSettings {
    static constexpr double kDefaultTimeoutSeconds = 30.0;
    static constexpr double kDefaultConnectTimeoutSeconds = 10.0;
    static constexpr std::size_t kDefaultMaxResponseBytes = 32u << 20;
    static constexpr long kDefaultMaxRedirects = 5;

    double timeoutSeconds = kDefaultTimeoutSeconds;  // whole transfer, real time
    double connectTimeoutSeconds = kDefaultConnectTimeoutSeconds;
    std::size_t maxResponseBytes = kDefaultMaxResponseBytes;  // larger answers fail as TransferFailed
    long maxRedirects = kDefaultMaxRedirects;
};

}  // namespace http
