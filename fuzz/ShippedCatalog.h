#pragma once
// The back-end's shipped puzzle catalog, read once for the fuzz targets of the back-end's handlers.

#include "Catalog.h"
#include "FuzzSupport.h"

#include <engine/Log.h>

#include <filesystem>
#include <string>

namespace fuzz_support {

inline const content::Catalog& ShippedCatalog() {
    static const content::Catalog catalog = [] {
        engine::log::SetLevel(engine::log::Level::Off);
        return content::ReadCatalog(
            ShippedData(std::filesystem::path("backend") / std::string(content::kCatalogFile)));
    }();
    return catalog;
}

}  // namespace fuzz_support
