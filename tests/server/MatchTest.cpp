/*
 * Checks that a newly built Match has empty state and a unique random id, and that nextMatch
 * replaces the id while started stays set.
 */
#include "puzzle/Match.h"

#include <gtest/gtest.h>

#include "support/WorldStepper.h"

#include <regex>
#include <set>

namespace {

TEST(Match, ANewMatchIsEmptyAndHasAFreshStandardId) {
    testing_support::WorldStepper stepper;
    auto world = stepper.MakeWorld("m");
    engine::World::Scope scope(*world);
    // The third group must start with 4 and the fourth with 8, 9, a or b, the version and variant
    // marks of a random UUID. Uppercase digits fail.
    const std::regex guid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> ids;
    for (int i = 0; i < 1000; ++i) {
        Match m;
        ASSERT_EQ(m.matchId.size(), 36u);
        ASSERT_TRUE(std::regex_match(m.matchId, guid)) << m.matchId;
        ids.insert(m.matchId);
    }
    EXPECT_EQ(ids.size(), 1000u);
    Match m;
    EXPECT_TRUE(m.players.empty());
    EXPECT_TRUE(m.puzzle.empty());
    EXPECT_TRUE(m.puzzlePieces.empty());
    EXPECT_FALSE(m.started);
    EXPECT_EQ(m.currentSceneIndex, 0);
    EXPECT_EQ(m.currentPuzzleIndex, 0);
    const std::string before = m.matchId;
    m.started = true;
    m.nextMatch();
    EXPECT_NE(m.matchId, before);
    EXPECT_TRUE(m.started) << "nextMatch changes only the id";
}

}  // namespace
