/*
 * Checks the text form of a puzzle configuration: JSON, compressed with gzip and then written as
 * Base64, which must fit the board's string. WithPuzzles makes configurations of a chosen size,
 * and the tests send them through CompressConfiguration and back. Results are compared as JSON
 * text, so that whole configurations are compared at once. The failure tests tie each damaged
 * layer to its own exception type.
 */
#include "puzzle/CompressedConfiguration.h"
#include "puzzle/PuzzleJson.h"

#include <crypto/Base64.h>
#include <crypto/Gzip.h>

#include <gtest/gtest.h>

namespace {

using puzzle::CompressConfiguration;
using puzzle::DecompressConfiguration;

// The multiplications modulo a larger prime scatter the numbers without repeating them for small
// counts: puzzle 2 gets id 15838 % 10007 = 5831 and image 209458.
PuzzleConfiguration WithPuzzles(int count) {
    PuzzleConfiguration c;
    SceneInformation scene{"scene_0", {}};
    for (int i = 0; i < count; ++i) {
        PuzzleInformation p;
        // Distinct, poorly compressible ids and URLs: each puzzle costs real room.
        p.puzzlePrefabId = "puzzle_" + std::to_string(i * 7919 % 10007);
        p.textureURL =
            "http://127.0.0.1:8080/images/pieces/" + std::to_string(i * 104729 % 1000003) + "/p.jpg";
        scene.puzzles.push_back(p);
    }
    c.sceneInformation.push_back(scene);
    return c;
}

TEST(CompressedConfiguration, RoundTripsThroughGzipAndBase64) {
    PuzzleConfiguration c = WithPuzzles(3);
    c.sceneInformation[0].sceneId = "scène";  // UTF-8 survives compression
    const std::string text = CompressConfiguration(c);
    EXPECT_LE(text.size(), puzzle::kCompressedConfigurationCapacity);
    // Undoes the layers by hand, so a change of their order or format fails here even if both
    // directions still agree with each other.
    EXPECT_EQ(crypto::GzipDecompress(crypto::Base64Decode(text)), puzzle::WritePuzzleConfiguration(c));
    EXPECT_EQ(puzzle::WritePuzzleConfiguration(DecompressConfiguration(text)),
              puzzle::WritePuzzleConfiguration(c));
}

TEST(CompressedConfiguration, RefusesAConfigurationThatDoesNotFitTheBoardString) {
    // Find the largest configuration that fits, then one more puzzle must be refused, not cut.
    auto size = [](int n) { return puzzle::CompressConfigurationUnchecked(WithPuzzles(n)).size(); };
    int fits = 1, tooMany = 2;
    while (size(tooMany) <= puzzle::kCompressedConfigurationCapacity)
        fits = tooMany, tooMany *= 2;
    // Keeps fits within the capacity and tooMany beyond it, and halves the gap until they are
    // neighbours: with 16 and 32, the next try is 24. This counts on the text growing with the
    // number of puzzles.
    while (tooMany - fits > 1) {
        int mid = (fits + tooMany) / 2;
        (size(mid) <= puzzle::kCompressedConfigurationCapacity ? fits : tooMany) = mid;
    }
    EXPECT_NO_THROW(CompressConfiguration(WithPuzzles(fits)));
    try {
        CompressConfiguration(WithPuzzles(fits + 1));
        FAIL() << "an oversized configuration was accepted";
    } catch (const puzzle::ConfigurationTooLarge& e) {
        EXPECT_GT(e.size, puzzle::kCompressedConfigurationCapacity);
        // The message is searched for these digits, so rewording it must keep them.
        EXPECT_NE(std::string(e.what()).find("4093"), std::string::npos);
    }
}

TEST(CompressedConfiguration, BadTextFailsWithTheKindOfItsFault) {
    // Each input gets one layer further than the one before: not Base64, then Base64 without gzip
    // inside, then sound gzip holding a JSON array instead of an object.
    EXPECT_THROW(DecompressConfiguration("not base64!"), crypto::FormatError);
    EXPECT_THROW(DecompressConfiguration(crypto::Base64Encode("plain bytes, no gzip")), crypto::DataError);
    EXPECT_THROW(DecompressConfiguration(crypto::Base64Encode(crypto::GzipCompress("[1,2,3]"))),
                 puzzle::DocumentError);
    // A UTF-8 byte order mark before the JSON is accepted.
    const std::string bom = crypto::Base64Encode(crypto::GzipCompress("\xEF\xBB\xBF{\"textureCount\":2}"));
    EXPECT_EQ(DecompressConfiguration(bom).textureCount, 2);
}

}  // namespace
