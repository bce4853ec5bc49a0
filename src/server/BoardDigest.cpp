/*
 * Reduces a board to one hash, so that processes can compare what they saw by a single log line.
 * The pieces are sorted, then the owner, the count and each piece's fields run in a fixed order
 * through Mix into one state, printed as hex. Changing the order or width of a field changes every
 * digest, so server and clients must agree on both.
 */
#include "server/BoardDigest.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

namespace {

// 64-bit FNV-1a: cheap, stable across builds and machines, and plenty to tell two boards apart.
constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;

void Mix(std::uint64_t& h, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        h ^= bytes[i];
        h *= kFnvPrime;
    }
}

// Takes the bytes from the lowest up, so the machine's byte order does not matter: 258 is mixed as
// 2, 1 and six zeros.
void MixNumber(std::uint64_t& h, std::uint64_t value) {
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    Mix(h, bytes, sizeof bytes);
}

}  // namespace

std::string BoardDigest(ObjectId owner, std::vector<BoardDigestPiece> pieces) {
    // Sorts its own copy, so the caller's list keeps its order; the piece id settles equal object
    // ids.
    std::sort(pieces.begin(), pieces.end(), [](const BoardDigestPiece& a, const BoardDigestPiece& b) {
        return std::tie(a.networkObjectId, a.pieceId) < std::tie(b.networkObjectId, b.pieceId);
    });
    std::uint64_t h = kFnvOffset;
    MixNumber(h, owner.value());
    MixNumber(h, pieces.size());
    for (const BoardDigestPiece& p : pieces) {
        // The length first, so that no two lists of ids run together into the same bytes.
        MixNumber(h, p.pieceId.size());
        Mix(h, p.pieceId.data(), p.pieceId.size());
        MixNumber(h, p.networkObjectId);
        const unsigned char flag = p.inPosition ? 1 : 0;
        Mix(h, &flag, 1);
    }
    // 16 digits and the terminating null; zero padding keeps the width fixed for small values.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return hex;
}

std::string BoardDigestLine(const std::string& matchId, ObjectId owner,
                            const std::vector<BoardDigestPiece>& pieces) {
    const auto placed =
        std::count_if(pieces.begin(), pieces.end(), [](const auto& p) { return p.inPosition; });
    return "board digest " + matchId + " " + std::to_string(owner.value()) + " " +
           BoardDigest(owner, pieces) + " (" + std::to_string(pieces.size()) + " pieces, " +
           std::to_string(placed) + " in position)";
}
