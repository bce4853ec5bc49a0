/*
 * Checks which puzzles a match gets from a catalog of ten. The mode or the request's own limit
 * caps the piece count, the unlocked numbers narrow the choice as long as one of them fits, and
 * the match id settles the order. The last test lengthens the picture addresses until puzzles have
 * to be left out for the compressed document to fit.
 */
#include "PuzzleSelection.h"
#include "Rng.h"

#include "puzzle/CompressedConfiguration.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using backend_server::ChoosePuzzleConfiguration;
using backend_server::MatchRequest;

// Two puzzles of each piece count, numbered from 1: 48 has 1 and 2, 25 has 3 and 4, 16 has 5 and
// 6, 12 has 7 and 8, 9 has 9 and 10. The uuid holds count and number, as in puzzle_16_6.
content::Catalog SmallCatalog() {
    content::Catalog c;
    int number = 1;
    for (int count : {48, 48, 25, 25, 16, 16, 12, 12, 9, 9}) {
        content::CatalogPuzzle p;
        p.number = number;
        p.uuid = "puzzle_" + std::to_string(count) + "_" + std::to_string(number++);
        p.pieceCount = count;
        p.picture = "picture.jpg";
        p.thumbnail = "puzzle.png";
        c.puzzles.push_back(p);
    }
    return c;
}

// Flattens the scenes into one list in playing order. The pointers refer into c, so the
// configuration must outlive the result.
std::vector<const PuzzleInformation*> Puzzles(const PuzzleConfiguration& c) {
    std::vector<const PuzzleInformation*> out;
    for (const auto& s : c.sceneInformation) {
        for (const auto& p : s.puzzles)
            out.push_back(&p);
    }
    return out;
}

constexpr const char* kMatch = "0f8fad5b-d9cb-469f-a165-70867728950e";

TEST(PuzzleSelection, PiecesFitTheLimitOfTheModeOrOfTheRequest) {
    struct Case {
        const char* mode;
        std::optional<int> limit;
        int largest;
    };
    // An empty limit leaves the mode's own. A given one replaces it, upwards as well: BATTLE alone
    // stops at 16, but with 30 it gets 25, the largest count in the catalog not above 30.
    const Case cases[] = {{"NORMAL", {}, 48}, {"jigsaw", {}, 48},    {"TIMED", {}, 16},
                          {"BATTLE", {}, 16}, {"BIG_BATTLE", {}, 9}, {"HEAD2HEAD", {}, 25},
                          {"NORMAL", 16, 16}, {"NORMAL", 12, 12},    {"BATTLE", 30, 25},
                          {"NORMAL", 4, 9}};  // below every puzzle: the smallest ones
    for (const Case& c : cases) {
        const PuzzleConfiguration config =
            ChoosePuzzleConfiguration(SmallCatalog(), {kMatch, c.mode, c.limit, {}}, "http://127.0.0.1:1/");
        auto puzzles = Puzzles(config);
        ASSERT_EQ(config.sceneInformation.size(), size_t(backend_server::kScenesPerMatch)) << c.mode;
        ASSERT_EQ(puzzles.size(), size_t(backend_server::kScenesPerMatch * backend_server::kPuzzlesPerScene));
        // The first puzzles are of the largest count that fits; none is larger.
        EXPECT_EQ(puzzles[0]->puzzlePieceCount, c.largest) << c.mode;
        EXPECT_EQ(puzzles[1]->puzzlePieceCount, c.largest) << c.mode;
        // The catalog has two puzzles of each count, so the first two need not repeat one.
        EXPECT_NE(puzzles[0]->puzzlePrefabId, puzzles[1]->puzzlePrefabId);
        for (auto* p : puzzles) {
            EXPECT_LE(p->puzzlePieceCount, c.largest) << c.mode;
            EXPECT_TRUE(p->remoteTexture);
            // The base address is put in front as it is, so it has to end with a slash.
            EXPECT_EQ(p->textureURL,
                      "http://127.0.0.1:1/images/pieces/" + p->puzzlePrefabId + "/picture.jpg");
        }
    }
}

TEST(PuzzleSelection, UnlockedPuzzlesArePlayedWhenTheyFit) {
    auto config =
        ChoosePuzzleConfiguration(SmallCatalog(), {kMatch, "BATTLE", 16, std::vector<int>{3, 6, 9}}, "u/");
    // A set, because neither the order nor repeats matter here.
    std::set<std::string> played;
    for (auto* p : Puzzles(config))
        played.insert(p->puzzlePrefabId);
    EXPECT_EQ(played, (std::set<std::string>{"puzzle_16_6", "puzzle_9_9"}));  // puzzle 3 has 25 pieces

    // None of the unlocked puzzles fits: the match still gets puzzles that do.
    config = ChoosePuzzleConfiguration(SmallCatalog(), {kMatch, "BATTLE", 9, std::vector<int>{1, 77}}, "u/");
    // Puzzle 1 has 48 pieces and number 77 is not in the catalog, so a limit of 9 rules out both.
    for (auto* p : Puzzles(config))
        EXPECT_EQ(p->puzzlePieceCount, 9);
}

TEST(PuzzleSelection, OrderDependsOnTheMatchAndRepeatsForIt) {
    const auto catalog = SmallCatalog();
    auto first = [&](const std::string& id) {
        // The temporary configuration lives until the end of this statement, so the pointer is
        // still valid when the id is copied out.
        return Puzzles(ChoosePuzzleConfiguration(catalog, {id, "NORMAL", {}, {}}, "u/"))[0]->puzzlePrefabId;
    };
    EXPECT_EQ(first(kMatch), first(kMatch));
    std::set<std::string> seen;
    // The ids differ only in their last two digits, 10 to 25, so even a small change must be able
    // to alter the order.
    for (int i = 0; i < 16; ++i)
        seen.insert(first("0f8fad5b-d9cb-469f-a165-7086772895" + std::to_string(10 + i)));
    // Two is also the most possible, since a NORMAL match opens with a 48-piece puzzle.
    EXPECT_EQ(seen.size(), 2u) << "both 48-piece puzzles open some matches";
}

TEST(PuzzleSelection, DocumentAlwaysFitsTheBoardString) {
    // Picture addresses of growing length that gzip cannot shrink much: puzzles are dropped until the
    // rest fits, and the document never outgrows the board's string.
    contentgen::Rng rng(5);
    std::string host;
    size_t fewest = 4;
    for (size_t length : {100u, 2000u, 3500u, 4500u, 8000u}) {
        // The host is extended, not rebuilt, so each round's address begins with the one before.
        while (host.size() < length)
            host += static_cast<char>('a' + rng.Int(0, 26));
        const auto config =
            ChoosePuzzleConfiguration(SmallCatalog(), {kMatch, "NORMAL", {}, {}}, "http://" + host + "/");
        EXPECT_NO_THROW(puzzle::CompressConfiguration(config)) << length;
        fewest = std::min(fewest, Puzzles(config).size());
    }
    // Shows that the lengths really reached the limit; if no puzzle had been dropped, the loop
    // would have proved little.
    EXPECT_LT(fewest, 4u);
}

}  // namespace
