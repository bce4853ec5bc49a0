#pragma once
// The puzzle pictures that contentgen paints itself. Each style fills the whole picture with detail in
// many colours, so that every piece shows something of its own.

#include "Canvas.h"

#include <cstdint>
#include <string_view>

namespace contentgen {

enum class PictureStyle { Landscape, NightLandscape, Balloons, Mosaic, Quilt, Meadow };

// Names as the content list writes them; nothing for an unknown name.
std::string_view StyleName(PictureStyle style);
bool ParseStyle(std::string_view name, PictureStyle& out);

Canvas PaintPicture(PictureStyle style, std::uint64_t seed, int width, int height);

}  // namespace contentgen
