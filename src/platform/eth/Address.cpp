/*
 * Validates, parses and renders account addresses, and derives them from public keys. IsAddress
 * decides what counts as valid; ParseAddress turns a refusal into an exception, and both
 * normalizing and checksumming go through ParseAddress, so they reject the same texts. Validation
 * and display share ChecksumOfLower, which works from the lower-case digits alone.
 */
#include <eth/Address.h>
#include <eth/Errors.h>
#include <eth/Keccak.h>

#include <algorithm>
#include <cctype>

namespace eth {
namespace {

constexpr std::size_t kAddressHexDigits = 40;
constexpr std::size_t kAddressOffsetInHash = 12;  // the last 20 of 32 bytes
constexpr unsigned kChecksumUpperNibble = 8;
constexpr int kNibbleBits = 4;
constexpr unsigned kNibbleMask = 0xF;

bool HasHexBody(std::string_view text) {
    if (text.size() != 2 + kAddressHexDigits || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return false;
    // The cast matters: std::isxdigit is undefined for a negative char.
    return std::all_of(text.begin() + 2, text.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// Hashes the 40 digits as ASCII text without "0x", not the 20 bytes they stand for. Digit i is
// paired with hash nibble i, high nibble first: i = 5 reads the low nibble of hash[2]. A letter is
// raised when its nibble is 8 or more; decimal digits stay as they are.
std::string ChecksumOfLower(const std::string& lowerBody) {
    const Hash256 hash = Keccak256(std::string_view(lowerBody));
    std::string out = "0x";
    for (std::size_t i = 0; i < lowerBody.size(); ++i) {
        const unsigned nibble = (hash[i / 2] >> (i % 2 == 0 ? kNibbleBits : 0)) & kNibbleMask;
        const char c = lowerBody[i];
        out += (std::isalpha(static_cast<unsigned char>(c)) && nibble >= kChecksumUpperNibble)
                   ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
                   : c;
    }
    return out;
}

std::string LowerBody(std::string_view text) {
    std::string body(text.substr(2));
    std::transform(body.begin(), body.end(), body.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return body;
}

}  // namespace

bool IsAddress(std::string_view text) {
    if (!HasHexBody(text))
        return false;
    const std::string_view body = text.substr(2);
    const bool hasUpper = std::any_of(body.begin(), body.end(), [](char c) { return c >= 'A' && c <= 'F'; });
    const bool hasLower = std::any_of(body.begin(), body.end(), [](char c) { return c >= 'a' && c <= 'f'; });
    // Digits of a single case, or with no letters, carry no checksum to verify.
    if (!(hasUpper && hasLower))
        return true;
    return ChecksumOfLower(LowerBody(text)).substr(2) == body;
}

AddressBytes ParseAddress(std::string_view text) {
    if (!IsAddress(text))
        throw FormatError("not an address");
    return FixedFromHex<20>(text);
}

std::string ToAddressText(const AddressBytes& address) {
    return ToHex(address);
}

std::string NormalizeAddress(std::string_view text) {
    return ToAddressText(ParseAddress(text));
}

std::string ToChecksumAddress(std::string_view text) {
    // Called only for its exception: a wrong mixed-case checksum is refused, not silently
    // corrected.
    ParseAddress(text);
    return ChecksumOfLower(LowerBody(text));
}

AddressBytes AddressFromPublicKey(const std::array<std::uint8_t, 64>& publicKey) {
    const Hash256 hash = Keccak256(ByteView(publicKey));
    AddressBytes out{};
    std::copy(hash.begin() + kAddressOffsetInHash, hash.end(), out.begin());
    return out;
}

}  // namespace eth
