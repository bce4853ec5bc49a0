/*
 * Serves one file of the pages folder per call, read from disk each time. The name is checked
 * before it is joined to the folder, and a file that is missing or fails to read gives the same
 * 404 as a refused name.
 */
#include "PageHandler.h"

#include <engine/AtomicFile.h>
#include <engine/Log.h>

#include <algorithm>

namespace backend_server {
namespace {

// Without slashes, backslashes, colons or a leading dot, a name such as ".." or "a/b" cannot lead
// out of the folder.
bool IsPlainName(const std::string& name) {
    return !name.empty() && name.front() != '.' && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
    });
}

// The match is case-sensitive. Since Page sends "nosniff", browsers go by this type and refuse a
// script sent as octet-stream, so a new kind of page file needs its own entry.
std::string ContentType(const std::filesystem::path& file) {
    const std::string ext = file.extension().string();
    if (ext == ".html")
        return "text/html; charset=utf-8";
    if (ext == ".js")
        return "text/javascript; charset=utf-8";
    if (ext == ".css")
        return "text/css; charset=utf-8";
    return "application/octet-stream";
}

}  // namespace

BackendResponse PageHandler::Page(const std::string& name) const {
    if (!IsPlainName(name))
        return BackendResponse::Text(kStatusNotFound, "no such page");
    const auto file = dir_ / name;
    std::optional<std::string> bytes;
    // A read error is logged and leaves bytes empty, to be answered below.
    try {
        bytes = engine::ReadWholeFile(file);
    } catch (const std::exception& e) {
        engine::log::Error("backend-server: {}", e.what());
    }
    if (!bytes)
        return BackendResponse::Text(kStatusNotFound, "no such page");
    BackendResponse answer{kStatusOk, ContentType(file), std::move(*bytes), {}};
    answer.headers = {{"Content-Security-Policy", kContentSecurityPolicy},
                      {"X-Content-Type-Options", "nosniff"},
                      {"Referrer-Policy", "no-referrer"},
                      {"Cache-Control", "no-store"}};
    return answer;
}

}  // namespace backend_server
