/*
 * Turns the bytes of a picture file into an RGBA Image in steps that go from cheap to costly:
 * signature, file length, header, then the full decode. Each refusal is thrown as
 * ImageDecodeError, and the pixels are copied out of stb_image's buffer, so the result owns its
 * memory.
 */
#include <render/Image.h>

#include <stb_image.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace render {
namespace {

constexpr unsigned char kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr unsigned char kJpegSignature[] = {0xFF, 0xD8, 0xFF};

bool StartsWith(std::string_view bytes, const unsigned char* signature, std::size_t size) {
    return bytes.size() >= size && std::memcmp(bytes.data(), signature, size) == 0;
}

}  // namespace

Image DecodeImage(std::string_view fileBytes) {
    // stb_image reads more formats than PNG and JPEG; only those two are pictures of this system.
    if (!StartsWith(fileBytes, kPngSignature, sizeof kPngSignature) &&
        !StartsWith(fileBytes, kJpegSignature, sizeof kJpegSignature)) {
        throw ImageDecodeError("not a PNG or JPEG picture");
    }
    // stb_image takes the length as an int, so a larger size would not survive the cast below.
    if (fileBytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        throw ImageDecodeError("picture file too large");
    }
    const auto* data = reinterpret_cast<const stbi_uc*>(fileBytes.data());
    const int length = static_cast<int>(fileBytes.size());
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(data, length, &width, &height, &channels)) {
        throw ImageDecodeError(std::string("picture does not decode: ") + stbi_failure_reason());
    }
    if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide) {
        throw ImageDecodeError("picture size out of range");
    }
    // Asking for four channels makes stb_image expand grey or RGB input; channels still receives
    // the file's own count, so the copy is sized by kChannels: 2 x 3 pixels give 24 bytes.
    std::unique_ptr<stbi_uc, void (*)(void*)> decoded(
        stbi_load_from_memory(data, length, &width, &height, &channels, Image::kChannels), stbi_image_free);
    if (!decoded)
        throw ImageDecodeError(std::string("picture does not decode: ") + stbi_failure_reason());
    Image image;
    image.width = width;
    image.height = height;
    image.pixels.assign(decoded.get(), decoded.get() + image.ByteSize());
    return image;
}

}  // namespace render
