#pragma once
// One HTTP exchange: what goes out and what came back. Kept free of libcurl types.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace http {

using Fields = std::vector<std::pair<std::string, std::string>>;

enum class Method { Get, Post, Delete };

struct Request {
    Method method = Method::Get;
    std::string url;
    Fields headers;                        // name, value
    std::string body;                      // sent as it stands for a POST
    std::optional<double> timeoutSeconds;  // overrides the client's time limit for this request
    // PEM file of the certificate authorities that an https peer must be signed by, instead of the
    // system's (a cluster's own CA, say). Empty: the system's.
    std::string caFile;
};

// How a transfer ended. Each kind is kept apart so callers can tell a refusal from a slow or absent peer.
enum class Outcome {
    Success,           // the server answered with a 2xx status
    HttpError,         // the server answered with another status
    ConnectionFailed,  // no connection: refused, unreachable, unknown host
    TimedOut,          // the request's time limit ran out
    TransferFailed,    // any other transport failure (broken connection, answer too large, bad URL)
    BadContent,        // the answer arrived but is not what was asked for (an image that does not decode)
};

const char* OutcomeName(Outcome outcome);

struct Response {
    Outcome outcome = Outcome::TransferFailed;
    long status = 0;  // HTTP status, 0 when no answer arrived
    std::string body;
    std::string error;  // what went wrong, for the log; empty on success

    bool ok() const { return outcome == Outcome::Success; }
};

}  // namespace http
