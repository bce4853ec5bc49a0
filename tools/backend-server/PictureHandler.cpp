/*
 * Serves pictures from the data folder. PuzzlePicture looks the requested names up in the catalog
 * before building a path from them, ClearImage uses a fixed path, and both leave reading and error
 * answers to ServeFile.
 */
#include "PictureHandler.h"

#include <engine/AtomicFile.h>
#include <engine/Log.h>

namespace backend_server {
namespace {

std::string ContentType(const std::filesystem::path& file) {
    const std::string ext = file.extension().string();
    if (ext == ".png")
        return "image/png";
    if (ext == ".jpg" || ext == ".jpeg")
        return "image/jpeg";
    return "application/octet-stream";
}

}  // namespace

BackendResponse PictureHandler::PuzzlePicture(const std::string& uuid, const std::string& file) const {
    for (const auto& p : catalog_.puzzles) {
        if (p.uuid != uuid)
            continue;
        // The file must equal a name listed for this very puzzle; a picture of another puzzle is
        // refused.
        bool listed = file == p.picture || file == p.thumbnail;
        for (const auto& item : p.pieces)
            listed = listed || file == item.image;
        // The first puzzle with the uuid decides: an unlisted name goes straight to the 404
        // without trying later entries.
        if (!listed)
            break;
        return ServeFile(dataDir_ / content::kPictureFolder / uuid / file);
    }
    return BackendResponse::Text(kStatusNotFound, "no such picture");
}

BackendResponse PictureHandler::ClearImage() const {
    return ServeFile(dataDir_ / content::kClearImage);
}

// An empty result means the file is absent and gives 404, logged because the data folder then
// disagrees with what the catalog or the fixed path expects. An exception while reading gives 500.
BackendResponse PictureHandler::ServeFile(const std::filesystem::path& file) const {
    try {
        auto bytes = engine::ReadWholeFile(file);
        if (!bytes) {
            engine::log::Error("backend-server: listed picture {} is missing", file.string());
            return BackendResponse::Text(kStatusNotFound, "no such picture");
        }
        return {kStatusOk, ContentType(file), std::move(*bytes)};
    } catch (const std::exception& e) {
        engine::log::Error("backend-server: {}", e.what());
        return BackendResponse::Text(kStatusServerError, "picture could not be read");
    }
}

}  // namespace backend_server
