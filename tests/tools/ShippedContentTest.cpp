// Checks the content that ships in data/: every puzzle is complete, and its pieces tile its picture.

#include "Catalog.h"
#include "ContentGenerator.h"

#include "puzzle/PuzzleAssets.h"
#include "puzzle/PuzzleJson.h"

#include <engine/AtomicFile.h>
#include <render/Mesh.h>

#include <gtest/gtest.h>
#include <stb_image.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>

namespace {

namespace fs = std::filesystem;

// Walks the catalog and follows each entry to its puzzle asset, piece meshes, pictures and board
// template, so a mismatch between any two of them fails a test. The two puzzle tests each read the
// catalog afresh, and the audio test starts from the audio set instead. Nothing is written, and
// the only thing the tests share is these paths. An ASSERT stands where later lines dereference or
// index what was loaded; other mismatches use EXPECT, so one run can report several.
const fs::path kData = fs::path(PUZZLER_SOURCE_DIR) / "data";
const fs::path kBackend = kData / "backend";

// Throws instead of asserting because a fatal gtest assertion needs a void function. The exception
// ends the calling test as a failure.
content::Catalog ShippedCatalog() {
    auto text = engine::ReadWholeFile(kBackend / content::kCatalogFile);
    if (!text)
        throw std::runtime_error("no catalog in data/backend");
    return content::ReadCatalog(*text);
}

// Strict on all four sides and blind to z. With maxX 2 and an x scale of 0.5 the limit is 1, so x
// = 0.99 is inside and x = 1 is not.
bool Inside(engine::Vector3 p, const Puzz& puzz) {
    const auto& b = puzz.boundaries;
    const auto& s = puzz.puzzleScale;
    return p.x > b.minX * s.x && p.x < b.maxX * s.x && p.y > b.minY * s.y && p.y < b.maxY * s.y;
}

// stbi_info reads the size and format from the header without decoding the pixels. A file that
// can't be opened gives 0 and so counts as no picture.
bool DecodesAsPicture(const fs::path& file) {
    int w = 0, h = 0, n = 0;
    return stbi_info(file.c_str(), &w, &h, &n) == 1 && w > 0 && h > 0;
}

TEST(ShippedContent, EveryPieceCountHasTwoCompletePuzzles) {
    const content::Catalog catalog = ShippedCatalog();
    std::map<int, int> perCount;
    const auto points = puzzle::LoadPointTable(kData);
    ASSERT_TRUE(points.has_value());
    std::set<std::string> pointIds;
    for (const auto& p : points->puzzle.puzzPieces)
        pointIds.insert(p.prefabId);
    // Runs on across puzzles without a reset, so token ids must be consecutive in catalog order.
    // If the first entry has 48 pieces, the second must begin at kFirstTokenId + 48, and an entry
    // inserted in the middle shifts the ids of all that follow.
    int expectedToken = content::kFirstTokenId;

    for (const content::CatalogPuzzle& entry : catalog.puzzles) {
        SCOPED_TRACE(entry.uuid);
        ++perCount[entry.pieceCount];
        ASSERT_TRUE(puzzle::IsValidAssetId(entry.uuid));
        const auto asset = puzzle::LoadPuzzScriptable(kData, entry.uuid);
        ASSERT_TRUE(asset.has_value());
        const Puzz& puzz = asset->puzzle;
        EXPECT_EQ(puzz.prefabId, entry.uuid);
        ASSERT_EQ(puzz.puzzPieces.size(), size_t(entry.pieceCount));
        // Both sizes are settled here because the loop indexes the two lists with the same k.
        ASSERT_EQ(entry.pieces.size(), puzz.puzzPieces.size());
        std::set<std::string> ids;
        for (size_t k = 0; k < puzz.puzzPieces.size(); ++k) {
            const PuzzPiece& piece = puzz.puzzPieces[k];
            char expected[32];
            std::snprintf(expected, sizeof expected, "puzzle_piece_%02zu", k);
            EXPECT_EQ(piece.prefabId, expected);
            EXPECT_LE(piece.prefabId.size(), puzzle::kMaxIdBytes);
            EXPECT_TRUE(ids.insert(piece.prefabId).second);
            EXPECT_TRUE(pointIds.count(piece.prefabId)) << piece.prefabId << " has no points";
            EXPECT_TRUE(Inside(piece.position, puzz)) << piece.prefabId;
            EXPECT_NO_THROW(render::LoadMesh(kData / puzzle::PieceMeshPath(entry.uuid, piece.prefabId)));
            // EXPECT_EQ evaluates its arguments once, so the counter moves by one per piece even
            // on a mismatch, and a single wrong id doesn't fail the pieces after it.
            EXPECT_EQ(entry.pieces[k].id, expectedToken++);
            EXPECT_TRUE(
                DecodesAsPicture(kBackend / content::kPictureFolder / entry.uuid / entry.pieces[k].image));
        }
        EXPECT_TRUE(DecodesAsPicture(kBackend / content::kPictureFolder / entry.uuid / entry.picture));
        EXPECT_TRUE(DecodesAsPicture(kBackend / content::kPictureFolder / entry.uuid / entry.thumbnail));

        auto board = engine::ReadWholeFile(kData / puzzle::BoardTemplatePath(entry.uuid));
        ASSERT_TRUE(board.has_value());
        auto drop = nlohmann::json::parse(*board).at("dropPosition");
        // Inside ignores z, but at() throws for a missing key, so a template without z still
        // fails.
        EXPECT_TRUE(
            Inside({drop.at("x").get<float>(), drop.at("y").get<float>(), drop.at("z").get<float>()}, puzz));
        EXPECT_TRUE(Inside({0, 0, 0}, puzz)) << "the agent's start position";
    }
    // operator[] yields 0 for a count that no entry has, which fails the comparison like any other
    // shortage.
    for (int count : {48, 25, 16, 12, 9})
        EXPECT_GE(perCount[count], 2) << count << " pieces";
    EXPECT_TRUE(DecodesAsPicture(kData / puzzle::kFallbackImage));
    EXPECT_TRUE(DecodesAsPicture(kBackend / content::kClearImage));
}

TEST(ShippedContent, AudioSetNamesSoundsThatExist) {
    const auto audio = puzzle::LoadAudioSet(kData);
    ASSERT_TRUE(audio.has_value());
    std::vector<std::string> ids{audio->puzzlePieceChangeId, audio->levelCompleteId};
    for (const auto& clip : audio->audioInformation)
        ids.push_back(clip.audioClipId);
    EXPECT_GE(audio->audioInformation.size(), 2u);
    for (const std::string& id : ids) {
        auto wav = engine::ReadWholeFile(kData / puzzle::AudioClipPath(id));
        ASSERT_TRUE(wav.has_value()) << id;
        EXPECT_EQ(wav->substr(0, 4), "RIFF");
        // A RIFF file holds its tag in bytes 0 to 3, a size in 4 to 7 and the form type in 8 to
        // 11. With fewer than 8 bytes this substr throws.
        EXPECT_EQ(wav->substr(8, 4), "WAVE");
    }
    EXPECT_TRUE(engine::ReadWholeFile(kData / puzzle::kMenuMusic).has_value());
}

// Orientation of p against the segment a-b, computed with the segment's ends in a fixed order, so that two
// triangles sharing the segment get exactly opposite answers.
double Side(engine::Vector2 a, engine::Vector2 b, double px, double py) {
    // Rounding differs with the end that is subtracted, so both directions of a segment are
    // computed from the same end and only the sign is turned. Otherwise a point near a shared edge
    // could count for both triangles or for neither.
    bool swapped = std::make_pair(a.x, a.y) > std::make_pair(b.x, b.y);
    if (swapped)
        std::swap(a, b);
    // Positive when p lies left of a to b. For (0,0) to (1,0) and p = (0.5,0.5) this gives 0.5;
    // with the ends given the other way round the result is -0.5.
    double v = (double(b.x) - a.x) * (py - a.y) - (double(b.y) - a.y) * (px - a.x);
    return swapped ? -v : v;
}

TEST(ShippedContent, PiecesTileTheirPictureWithoutGapOrOverlap) {
    // Each top face, projected by its picture coordinates, is counted on a fine grid of sample points of
    // the picture: every point must be covered exactly once over all pieces.
    constexpr int kSamples = 480;
    for (const content::CatalogPuzzle& entry : ShippedCatalog().puzzles) {
        SCOPED_TRACE(entry.uuid);
        std::vector<int> cover(kSamples * kSamples, 0);
        int onEdge = 0;
        double area = 0;
        for (const content::CatalogPiece& item : entry.pieces) {
            // Drops a four-character extension: puzzle_piece_07.png becomes the mesh id
            // puzzle_piece_07.
            const std::string id = item.image.substr(0, item.image.size() - 4);
            const render::Mesh m = render::LoadMesh(kData / puzzle::PieceMeshPath(entry.uuid, id));
            const render::SubMesh top = m.subMeshes.at(render::kPieceTopSubMesh);
            for (std::uint32_t t = top.indexStart; t < top.indexStart + top.indexCount; t += 3) {
                engine::Vector2 a = m.uv[m.triangles[t]], b = m.uv[m.triangles[t + 1]],
                                c = m.uv[m.triangles[t + 2]];
                double signedArea =
                    ((double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x)) /
                    2;
                // Makes the triangle counter-clockwise, so that inside means all three sides are
                // positive, whichever way the mesh winds it.
                if (signedArea < 0)
                    std::swap(b, c);
                area += std::abs(signedArea);
                // The box is rounded outwards and then clamped to the grid, since an index outside
                // it would write past cover. An x range of 0.25 to 0.5 gives columns 120 to 240.
                const int x0 = std::max(0, int(std::floor(std::min({a.x, b.x, c.x}) * kSamples)));
                const int x1 = std::min(kSamples - 1, int(std::ceil(std::max({a.x, b.x, c.x}) * kSamples)));
                const int y0 = std::max(0, int(std::floor(std::min({a.y, b.y, c.y}) * kSamples)));
                const int y1 = std::min(kSamples - 1, int(std::ceil(std::max({a.y, b.y, c.y}) * kSamples)));
                for (int y = y0; y <= y1; ++y) {
                    for (int x = x0; x <= x1; ++x) {
                        const double px = (x + 0.5) / kSamples, py = (y + 0.5) / kSamples;
                        const double s1 = Side(a, b, px, py), s2 = Side(b, c, px, py),
                                     s3 = Side(c, a, px, py);
                        // Tested before the inside case, and also true for a point on the
                        // extension of an edge outside the triangle, so onEdge can exceed the
                        // number of uncovered points.
                        if (s1 == 0 || s2 == 0 || s3 == 0) {
                            ++onEdge;
                        } else if (s1 > 0 && s2 > 0 && s3 > 0) {
                            ++cover[y * kSamples + x];
                        }
                    }
                }
            }
        }
        int gaps = 0, overlaps = 0;
        for (int c : cover)
            gaps += c == 0, overlaps += c > 1;
        // A point exactly on a shared edge is counted by neither side; such points are rare.
        EXPECT_LE(gaps, onEdge);
        EXPECT_EQ(overlaps, 0);
        // A second limit, independent of onEdge: fewer than 480 of the 230400 points may be
        // uncovered.
        EXPECT_LT(gaps, kSamples);
        // The whole picture is the unit square. The sum catches slivers that fall between sample
        // points, while the grid catches a gap and an overlap of equal area, which would cancel
        // out here.
        EXPECT_NEAR(area, 1.0, 1e-4);
    }
}

}  // namespace
