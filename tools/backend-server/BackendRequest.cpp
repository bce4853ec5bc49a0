/*
 * Looks up request parameters by name and builds answers from a status, a UTF-8 content type and a
 * body, leaving extra headers empty.
 */
#include "BackendRequest.h"

namespace backend_server {

std::optional<std::string> BackendRequest::Param(const std::string& name) const {
    // With a repeated name find may return any of its entries, so uniqueness must be settled
    // beforehand.
    auto it = params.find(name);
    if (it == params.end())
        return std::nullopt;
    return it->second;
}

BackendResponse BackendResponse::Text(int status, std::string text) {
    return {status, "text/plain; charset=utf-8", std::move(text)};
}

BackendResponse BackendResponse::Json(std::string json) {
    return {kStatusOk, "application/json; charset=utf-8", std::move(json)};
}

BackendResponse BackendResponse::Html(std::string html) {
    return {kStatusOk, "text/html; charset=utf-8", std::move(html)};
}

}  // namespace backend_server
