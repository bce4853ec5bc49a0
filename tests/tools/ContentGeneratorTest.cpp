/*
 * Runs the content generator in a fresh directory for each test and checks the files and catalog
 * entries it produces. One test regenerates five puzzles and holds them against the copies under
 * data/. The other feeds in a picture drawn on the spot and follows numbers and token ids through
 * a second puzzle, a remake and three refused recipes.
 */
#include "Canvas.h"
#include "Catalog.h"
#include "ContentGenerator.h"

#include "puzzle/PuzzleAssets.h"

#include <engine/AtomicFile.h>

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

const fs::path kData = fs::path(PUZZLER_SOURCE_DIR) / "data";

// GoogleTest builds a new fixture for each test, so neither test sees the other's files, and
// TearDown also runs after a failed ASSERT.
class TempData : public ::testing::Test {
  protected:
    void SetUp() override { dir = testing_support::FreshTempDir("contentgen"); }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(TempData, RegeneratesShippedContentByteForByte) {
    // One puzzle of each piece count and the shared files; the other puzzles are made the same way.
    const std::vector<std::string> ids = {"puzzle_48_a", "puzzle_25_b", "puzzle_16_a", "puzzle_12_b",
                                          "puzzle_9_a"};
    contentgen::ContentGenerator generator(dir);
    const auto entries = generator.GenerateSome(ids);
    ASSERT_EQ(entries.size(), ids.size());
    // Without this, a generator that listed no files would pass the loop below with nothing
    // compared.
    ASSERT_GT(generator.written().size(), 100u);
    for (const std::string& file : generator.written()) {
        auto made = engine::ReadWholeFile(dir / file);
        auto shipped = engine::ReadWholeFile(kData / file);
        // Must come before the comparison: if the file were missing on both sides, two empty
        // optionals would compare equal.
        ASSERT_TRUE(shipped.has_value()) << file << " does not ship";
        // Compares the optionals, so a file that is listed but was not written fails too.
        // EXPECT_TRUE keeps the raw bytes out of the failure message.
        EXPECT_TRUE(made == shipped) << file << " differs from data/";
    }
    const content::Catalog catalog =
        content::ReadCatalog(*engine::ReadWholeFile(kData / "backend/catalog.json"));
    // Entries are matched by uuid because the shipped catalog also holds the puzzles not
    // regenerated here.
    for (const content::CatalogPuzzle& made : entries) {
        auto shipped = std::find_if(catalog.puzzles.begin(), catalog.puzzles.end(),
                                    [&](const auto& p) { return p.uuid == made.uuid; });
        ASSERT_NE(shipped, catalog.puzzles.end());
        // Wrapping each entry in a catalog of its own compares everything that WriteCatalog puts
        // out, without naming the fields.
        EXPECT_EQ(content::WriteCatalog({{made}}), content::WriteCatalog({{*shipped}})) << made.uuid;
    }
}

TEST_F(TempData, MakesAPuzzleOfTheUsersPictureAndKeepsItsNumberWhenRemade) {
    contentgen::Canvas canvas(300, 200, contentgen::Rgba{0.2f, 0.6f, 0.9f, 1});
    canvas.Circle({150, 100}, 60, contentgen::Rgba{1, 0.3f, 0.2f, 1});
    const fs::path picture = dir / "mine.png";
    engine::WriteFileAtomically(picture, contentgen::EncodePng(300, 200, 3, canvas.ToRgb8()));

    contentgen::ContentGenerator generator(dir / "data");
    const auto first = generator.AddPuzzle({"my_puzzle", "My Puzzle", 12, 3, {}, picture});
    const auto second = generator.AddPuzzle({"my_other", "Other", 9, 4, {}, picture});
    EXPECT_EQ(first.number, 1);
    EXPECT_EQ(first.pieces.front().id, content::kFirstTokenId);
    EXPECT_EQ(second.number, 2);
    // The first puzzle has 12 pieces and takes the first 12 token ids, so the second starts 12
    // further on.
    EXPECT_EQ(second.pieces.front().id, content::kFirstTokenId + 12);
    // Same id with another fourth value, 5 instead of 3: the puzzle must get back number 1 and its
    // old token ids, not number 3.
    const auto again = generator.AddPuzzle({"my_puzzle", "My Puzzle", 12, 5, {}, picture});
    EXPECT_EQ(again.number, 1);
    EXPECT_EQ(again.pieces.front().id, content::kFirstTokenId);

    const content::Catalog catalog =
        content::ReadCatalog(*engine::ReadWholeFile(dir / "data/backend/catalog.json"));
    // Three calls but two entries: the remake replaced its entry instead of adding one.
    ASSERT_EQ(catalog.puzzles.size(), 2u);
    const auto asset = puzzle::LoadPuzzScriptable(dir / "data", "my_puzzle");
    ASSERT_TRUE(asset.has_value());
    EXPECT_EQ(asset->puzzle.puzzPieces.size(), 12u);
    // With 12 pieces counted from 0, piece 11 is the last one.
    EXPECT_TRUE(fs::exists(dir / "data" / puzzle::PieceMeshPath("my_puzzle", "puzzle_piece_11")));

    using contentgen::PuzzleRecipe;
    EXPECT_THROW(generator.AddPuzzle(PuzzleRecipe{"odd", "Odd", 10, 1, {}, picture}), std::invalid_argument);
    EXPECT_THROW(generator.AddPuzzle(PuzzleRecipe{"../escape", "Bad", 9, 1, {}, picture}),
                 std::invalid_argument);
    // The file exists and is named like a picture, so only its content can be refused. That is a
    // runtime_error, which does not overlap with the invalid_argument thrown for bad recipes.
    engine::WriteFileAtomically(dir / "not_a_picture.png", "plain text");
    EXPECT_THROW(generator.AddPuzzle(PuzzleRecipe{"broken", "Broken", 9, 1, {}, dir / "not_a_picture.png"}),
                 std::runtime_error);
    // Read from disk again, to show that none of the three failed calls left an entry behind.
    EXPECT_EQ(content::ReadCatalog(*engine::ReadWholeFile(dir / "data/backend/catalog.json")).puzzles.size(),
              2u);
}

}  // namespace
