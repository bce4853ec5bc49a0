#pragma once
// The pictures of the back-end: each puzzle's board picture, shop picture and piece pictures under
// images/pieces/<uuid>/, and the clear image that dedicated servers put on their boards. Only files the
// catalog names are served, so no request can reach another file of the disk.

#include "BackendRequest.h"
#include "Catalog.h"

#include <filesystem>
#include <string>

namespace backend_server {

class PictureHandler {
  public:
    PictureHandler(const content::Catalog& catalog, std::filesystem::path dataDir)
        : catalog_(catalog), dataDir_(std::move(dataDir)) {}

    BackendResponse PuzzlePicture(const std::string& uuid, const std::string& file) const;
    BackendResponse ClearImage() const;

  private:
    BackendResponse ServeFile(const std::filesystem::path& file) const;

    const content::Catalog& catalog_;
    std::filesystem::path dataDir_;
};

}  // namespace backend_server
