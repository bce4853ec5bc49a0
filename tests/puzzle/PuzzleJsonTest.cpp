/*
 * Checks how puzzle configurations and puzzle assets are read from JSON and written back. Reading
 * is tested from both ends: sparse documents must fall back to defaults, and malformed ones must
 * raise a DocumentError that says where the trouble is. Writing is tested by round trips, which
 * compare texts instead of records, and by searching the text for exact fragments. Those fragments
 * fix member order and number format, so a change in the writer's layout shows up here even when
 * the data survives.
 */
#include "puzzle/PuzzleJson.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using puzzle::DocumentError;
using puzzle::ReadPuzzleConfiguration;
using puzzle::WritePuzzleConfiguration;

// Fills most members with values other than their defaults, so that one lost on the way through
// the text makes the round trip differ. Both scenes hold the same two prefab ids, puzzle_25_0 and
// puzzle_25_1.
PuzzleConfiguration TwoScenes() {
    PuzzleConfiguration c;
    c.randomizeColor = true;
    c.animationType = AnimationType::WALL;
    c.speed = 0.5f;
    c.textureCount = 2;
    c.texturePath = "pictures/";
    c.usePuzzleCamera = false;
    c.useHighlight = true;
    c.audioConfiguration =
        PuzzleAudioInformation{{{"place_0"}, {"place_1"}}, "piece_change", "level_complete"};
    for (int s = 0; s < 2; ++s) {
        SceneInformation scene{"scene_" + std::to_string(s), {}};
        for (int p = 0; p < 2; ++p) {
            PuzzleInformation info;
            info.puzzlePrefabId = "puzzle_25_" + std::to_string(p);
            info.puzzlePieceCount = 25;
            info.fillPercentage = 3.5f;
            info.remoteTexture = true;
            info.textureURL = "http://127.0.0.1:8080/images/pieces/puzzle_25_a/picture.jpg";
            scene.puzzles.push_back(info);
        }
        c.sceneInformation.push_back(scene);
    }
    return c;
}

void ExpectSame(const PuzzleConfiguration& a, const PuzzleConfiguration& b) {
    // The writer is deterministic, so equal texts mean equal records (the picture is never written).
    EXPECT_EQ(WritePuzzleConfiguration(a), WritePuzzleConfiguration(b));
}

TEST(PuzzleConfigurationDocument, EmptyObjectGivesEveryDefault) {
    PuzzleConfiguration c = ReadPuzzleConfiguration("{}");
    EXPECT_FALSE(c.randomizeColor);
    EXPECT_FALSE(c.animateMaterial);
    EXPECT_FALSE(c.enableAvatar);
    EXPECT_EQ(c.animationType, AnimationType::INHERIT);
    EXPECT_TRUE(c.sceneInformation.empty());
    EXPECT_FALSE(c.audioConfiguration.has_value());
    EXPECT_FLOAT_EQ(c.speed, 0.025f);
    EXPECT_EQ(c.textureCount, 0);
    EXPECT_EQ(c.texturePath, "");
    EXPECT_TRUE(c.usePuzzleCamera);
    EXPECT_FALSE(c.useHighlight);
}

// An explicit null counts as a missing member, and an unknown name is skipped at every level: in a
// puzzle ("colour"), at the top ("Speed") and with nested content ("extra").
TEST(PuzzleConfigurationDocument, MissingNullAndUnknownMembersKeepDefaults) {
    PuzzleConfiguration c = ReadPuzzleConfiguration(R"({
        "sceneInformation": [{"sceneId": "s", "puzzles": [{"puzzlePrefabId": "puzzle_9_a", "colour": "red"},
                                                          {"puzzlePrefabId": "p2", "fillPercentage": null}]}],
        "animationType": null, "Speed": 9, "extra": {"nested": [1, 2]}, "useHighlight": true})");
    // The sizes are asserted before anything is indexed, so a reader that dropped an entry fails
    // here instead of reading past the end.
    ASSERT_EQ(c.sceneInformation.size(), 1u);
    ASSERT_EQ(c.sceneInformation[0].puzzles.size(), 2u);
    const PuzzleInformation& p = c.sceneInformation[0].puzzles[0];
    EXPECT_EQ(p.puzzlePrefabId, "puzzle_9_a");
    EXPECT_FLOAT_EQ(p.fillPercentage, 5);  // 50 % of the pieces start out of the board
    EXPECT_FLOAT_EQ(c.sceneInformation[0].puzzles[1].fillPercentage, 5);
    EXPECT_EQ(p.puzzlePieceCount, 0);
    EXPECT_FALSE(p.remoteTexture);
    EXPECT_EQ(c.animationType, AnimationType::INHERIT);
    EXPECT_FLOAT_EQ(c.speed, 0.025f);  // names match exactly: "Speed" is not "speed"
    EXPECT_TRUE(c.useHighlight);
}

TEST(PuzzleConfigurationDocument, WrittenDocumentReadsBackAndKeepsMemberOrder) {
    const PuzzleConfiguration c = TwoScenes();
    const std::string text = WritePuzzleConfiguration(c);
    ExpectSame(ReadPuzzleConfiguration(text), c);

    const char* order[] = {"randomizeColor",   "animateMaterial",    "enableAvatar", "animationType",
                           "sceneInformation", "audioConfiguration", "speed",        "textureCount",
                           "texturePath",      "usePuzzleCamera",    "useHighlight"};
    size_t last = 0;
    for (const char* key : order) {
        // The quotes and the colon make the search match a whole member name and not part of a
        // longer one or a value.
        size_t at = text.find("\"" + std::string(key) + "\":");
        ASSERT_NE(at, std::string::npos) << key;
        // The text opens with a brace, so even the first key lies beyond index 0; each later key
        // must start after the one before it.
        EXPECT_GT(at, last == 0 ? 0 : last) << key;
        last = at;
    }
    // The trailing comma is part of the check: it proves the number ends there, so 0.50 or
    // 0.500000 would not match.
    EXPECT_NE(text.find("\"speed\":0.5,"), std::string::npos);
    EXPECT_NE(text.find("\"fillPercentage\":3.5,"), std::string::npos);
    // The search is case-sensitive and ends at the closing quote, so neither remoteTexture, with
    // its capital T, nor textureURL matches; only a member named texture would.
    EXPECT_EQ(text.find("texture\":"), std::string::npos);  // the run-time picture is never written
    // The enum is written as its number, here 1 for WALL, not as its name.
    EXPECT_NE(text.find("\"animationType\":1,"), std::string::npos);
}

TEST(PuzzleConfigurationDocument, FloatsAreWrittenInTheirShortestForm) {
    PuzzleConfiguration c;
    // 0.025 has no exact binary form. Widened to double, the float would print as 0.02500000037
    // and more digits; the shortest text that still gives the same float is expected instead.
    EXPECT_NE(WritePuzzleConfiguration(c).find("\"speed\":0.025,"), std::string::npos);
}

TEST(PuzzleConfigurationDocument, RefusesWhatIsNotAConfiguration) {
    struct Case {
        // Each case pairs a document with a fragment the error message must contain: either "not
        // JSON" or the path to the offending member.
        const char* text;
        const char* mentions;
    };
    // Numbers fail at different stages. 1E999 is too large even for a double and counts as not
    // JSON, while 1e300 parses but exceeds the float range of about 3.4e38, so the error names
    // speed. 3000000000 is whole but above 2147483647, the largest signed 32-bit value. Paths
    // count from zero, as in sceneInformation[0].puzzles[0].
    const Case cases[] = {
        {"", "not JSON"},
        {"<html>Server error</html>", "not JSON"},
        {"{\"speed\": 1", "not JSON"},
        {"1E999", "not JSON"},
        {R"({"speed": 1e300})", "speed"},
        {R"({"speed": -3.5e38})", "speed"},
        {"[1, 2]", "document"},
        {"\"text\"", "document"},
        {R"({"speed": "fast"})", "speed"},
        {R"({"usePuzzleCamera": 1})", "usePuzzleCamera"},
        {R"({"textureCount": 2.5})", "textureCount"},
        {R"({"textureCount": 3000000000})", "textureCount"},
        {R"({"animationType": 7})", "animationType"},
        {R"({"sceneInformation": {}})", "sceneInformation"},
        {R"({"sceneInformation": [{"puzzles": [3]}]})", "sceneInformation[0].puzzles[0]"},
        {R"({"sceneInformation": [{"puzzles": [{"textureURL": 5}]}]})",
         "sceneInformation[0].puzzles[0].textureURL"},
        {R"({"audioConfiguration": {"audioInformation": [{"audioClipId": false}]}})",
         "audioConfiguration.audioInformation[0].audioClipId"},
    };
    for (const Case& c : cases) {
        try {
            ReadPuzzleConfiguration(c.text);
            // Reached only when the reader returned normally, which is the failure here. An
            // exception of another type is not caught and fails the test as well.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const DocumentError& e) {
            EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos)
                << c.text << " -> " << e.what();
        }
    }
}

TEST(PuzzleConfigurationDocument, AcceptsAByteOrderMarkAndIntegralFloats) {
    // The three escaped bytes are the UTF-8 byte order mark; the brace after them is no hex digit,
    // so it ends the last escape. 4.0 is accepted for an integer member because its value is
    // whole, unlike the 2.5 refused above.
    PuzzleConfiguration c = ReadPuzzleConfiguration("\xEF\xBB\xBF{\"textureCount\": 4.0}");
    EXPECT_EQ(c.textureCount, 4);
}

TEST(PuzzAsset, DefaultsAndRoundTrip) {
    // The single empty piece object lets one document show the defaults of the puzzle and of a
    // piece; without it there would be no piece to look at.
    PuzzScriptable empty = puzzle::ReadPuzzScriptable(R"({"puzzle": {"puzzPieces": [{}]}})");
    const Puzz& d = empty.puzzle;
    ASSERT_EQ(d.puzzPieces.size(), 1u);
    EXPECT_EQ(d.puzzPieces[0].scale, engine::Vector3(100, 100, 100));
    EXPECT_EQ(d.puzzPieces[0].point, 1000);
    EXPECT_EQ(d.puzzleScale, engine::Vector3(1, 1, 1));
    EXPECT_FLOAT_EQ(d.boundaries.minX, -12.5f);
    EXPECT_FLOAT_EQ(d.boundaries.maxX, 12.5f);
    EXPECT_FLOAT_EQ(d.boundaries.minY, -16.6f);
    EXPECT_FLOAT_EQ(d.boundaries.maxY, 13.6f);
    EXPECT_EQ(d.shellColor, engine::Color(1, 0.9215686f, 0.0156863f, 1));
    EXPECT_FLOAT_EQ(d.popperSpeed, 4);
    EXPECT_FLOAT_EQ(d.popperSpeedMin, 0.5f);
    EXPECT_FLOAT_EQ(d.popperSpeedMax, 12);
    EXPECT_FLOAT_EQ(d.popperSpeedIncrement, 0.15f);

    PuzzScriptable a;
    a.puzzle.prefabId = "puzzle_12_b";
    a.puzzle.puzzleScale = {2, 2, 1};
    // The point value differs from the default of 1000, so a reader that ignored the member would
    // be noticed.
    a.puzzle.puzzPieces.push_back({"puzzle_piece_00", {-1.25f, 3.1f, 0}, {0, 0, 90}, {100, 100, 100}, 750});
    const std::string text = puzzle::WritePuzzScriptable(a);
    PuzzScriptable b = puzzle::ReadPuzzScriptable(text);
    EXPECT_EQ(puzzle::WritePuzzScriptable(b), text);
    // Compared exactly and not within a tolerance: the written digits must bring back the very
    // same floats.
    EXPECT_EQ(b.puzzle.puzzPieces[0].position, engine::Vector3(-1.25f, 3.1f, 0));
    EXPECT_EQ(b.puzzle.puzzPieces[0].point, 750);

    // A vector given as an array is refused, even though its three numbers would be a valid scale.
    EXPECT_THROW(puzzle::ReadPuzzScriptable(R"({"puzzle": {"puzzleScale": [1, 1, 1]}})"), DocumentError);
}

}  // namespace
