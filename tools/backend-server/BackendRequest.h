#pragma once
// A request to the back-end and its answer, as the handlers see them: plain data, no HTTP library types,
// so that each handler can be tested on its own.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace backend_server {

struct BackendRequest {
    std::string method;
    std::string path;
    std::multimap<std::string, std::string> params;  // query and form fields, decoded
    std::string host;                                // the Host header, as the client sent it
    std::string body;                                // a POST's body as it came (JSON posts)
    std::string peer;                                // the TCP peer's address: never a forwarded header
    std::string authorization;                       // the Authorization header, as it came

    // The single value of a parameter; nothing when absent. A parameter given twice is refused by the
    // router before any handler sees it.
    std::optional<std::string> Param(const std::string& name) const;
};

struct BackendResponse {
    int status = 200;
    std::string contentType;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // besides Content-Type

    static BackendResponse Text(int status, std::string text);
    static BackendResponse Json(std::string json);
    static BackendResponse Html(std::string html);
};

// HTTP status codes the handlers answer with.
constexpr int kStatusOk = 200;
constexpr int kStatusBadRequest = 400;
constexpr int kStatusForbidden = 403;
constexpr int kStatusNotFound = 404;
constexpr int kStatusConflict = 409;
constexpr int kStatusServerError = 500;
constexpr int kStatusServiceUnavailable = 503;

}  // namespace backend_server
