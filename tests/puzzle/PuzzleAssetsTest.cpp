/*
 * Checks how puzzle and piece ids become asset paths and how a puzzle asset is loaded from disk.
 * Ids are held to plain names, because they are put straight into file paths. The path builders
 * throw on a bad id, while LoadPuzzScriptable answers with an empty optional. The file tests work
 * in a temporary directory of their own.
 */
#include "puzzle/PuzzleAssets.h"
#include "puzzle/PuzzleJson.h"

#include <engine/AtomicFile.h>
#include <engine/LogCapture.h>

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

TEST(PuzzleAssets, PathsFollowTheLookUpTable) {
    EXPECT_EQ(puzzle::BoardTemplatePath("puzzle_48_a"), "GameObjects/Puzzles/puzzle_48_a.json");
    EXPECT_EQ(puzzle::PuzzScriptablePath("puzzle_48_a"), "GameObjects/Puzz/puzzle_48_a.json");
    EXPECT_EQ(puzzle::PieceMeshPath("puzzle_48_a", "puzzle_piece_07"),
              "Meshes/puzzle_48_a/puzzle_piece_07.mesh");
    EXPECT_EQ(puzzle::AudioClipPath("place_0"), "AudioClips/Puzzles/place_0.wav");
    EXPECT_EQ(puzzle::kFallbackImage, "Textures/default.png");
}

TEST(PuzzleAssets, IdsThatAreNotPlainNamesNeverReachAPath) {
    // Exactly at the length limit and still valid; the list below adds one more byte to it.
    const std::string longest(puzzle::kMaxIdBytes, 'a');
    EXPECT_TRUE(puzzle::IsValidAssetId(longest));
    EXPECT_TRUE(puzzle::IsValidAssetId("puzzle_piece_00"));
    EXPECT_TRUE(puzzle::IsValidAssetId("a.b-c"));
    // The last entry gives its length, because a plain literal would end at the zero byte and
    // become the valid id "a".
    for (std::string bad : {std::string(), longest + "a", std::string("../secret"), std::string("a/b"),
                            std::string(".hidden"), std::string(".."), std::string("a\\b"),
                            std::string("caf\xC3\xA9"), std::string("a b"), std::string("a\0b", 3)}) {
        EXPECT_FALSE(puzzle::IsValidAssetId(bad)) << bad;
        EXPECT_THROW(puzzle::PuzzScriptablePath(bad), std::invalid_argument) << bad;
        // Here the puzzle id is good and only the piece id is bad, so both arguments have to be
        // checked.
        EXPECT_THROW(puzzle::PieceMeshPath("puzzle_9_a", bad), std::invalid_argument) << bad;
    }
}

class PuzzleAssetFiles : public ::testing::Test {
  protected:
    void SetUp() override { root = testing_support::FreshTempDir("puzzle_assets"); }
    void TearDown() override { fs::remove_all(root); }
    fs::path root;
};

TEST_F(PuzzleAssetFiles, MissingAssetIsNoneAndDamagedOneIsNoneWithALogLine) {
    engine::log::Capture log;
    EXPECT_FALSE(puzzle::LoadPuzzScriptable(root, "puzzle_9_a").has_value());
    // A missing file is an ordinary case and leaves no log line, unlike a damaged one.
    EXPECT_TRUE(log.Lines().empty());

    PuzzScriptable asset;
    asset.puzzle.prefabId = "puzzle_9_a";
    asset.puzzle.puzzPieces.resize(9);
    engine::WriteFileAtomically(root / puzzle::PuzzScriptablePath("puzzle_9_a"),
                                puzzle::WritePuzzScriptable(asset));
    auto loaded = puzzle::LoadPuzzScriptable(root, "puzzle_9_a");
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->puzzle.puzzPieces.size(), 9u);

    // JSON cut off after the key, under a valid id and path, so only the content can make the load
    // fail.
    engine::WriteFileAtomically(root / puzzle::PuzzScriptablePath("puzzle_9_b"), "{\"puzzle\": ");
    EXPECT_FALSE(puzzle::LoadPuzzScriptable(root, "puzzle_9_b").has_value());
    EXPECT_TRUE(log.Contains("puzzle_9_b"));

    // The bad id is logged and answered with none here; the exception of the path builder does not
    // reach the caller.
    EXPECT_FALSE(puzzle::LoadPuzzScriptable(root, "../../etc/passwd").has_value());
    EXPECT_TRUE(log.Contains("is not a puzzle id"));
}

}  // namespace
