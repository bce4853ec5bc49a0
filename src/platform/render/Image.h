#pragma once
// A decoded picture in memory: rows top to bottom, four bytes a pixel (red, green, blue, alpha).

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace render {

struct Image {
    static constexpr int kChannels = 4;

    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * kChannels bytes

    std::size_t ByteSize() const { return static_cast<std::size_t>(width) * height * kChannels; }
};

struct ImageDecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Largest side accepted when decoding; a header that claims more is refused before any allocation.
constexpr int kMaxImageSide = 16384;

// Decodes a PNG or JPEG file held in memory. Throws ImageDecodeError for anything else, damaged data,
// or a side larger than kMaxImageSide.
Image DecodeImage(std::string_view fileBytes);

}  // namespace render
