/*
 * Checks the rules of each game mode against a hand-written table with one row per mode. The first
 * test looks up each row's mode through RulesOf and compares the result field by field, then
 * converts the name to a mode and back. The second covers the edges: values outside the
 * enumeration, the largest seat count, and the piece limit found by a configuration word. A rule
 * changed on purpose must be changed in the table too.
 */
#include "core/GameModes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Korvel::ActivationFill;
using Korvel::GameModeRules;
using Korvel::RulesOf;
using Mode = Korvel::GameManager::Mode;
using PPM = Korvel::GameManager::PlayersPerMatch;

// What each mode sets up when the menu chooses it, and how boards, the popper and scoring behave in it.
struct Row {
    Mode mode;
    bool setUp, online;
    PPM players;
    // displayScore and enabledScoring are kept apart from the scoreboard manager's flags below,
    // and the two pairs can disagree: TIMED has displayScore true and managerDisplay false, NORMAL
    // the reverse.
    bool agents, displayScore, enabledScoring, glyx;
    bool managerDisplay, managerScoring;  // the scoreboard manager's flags
    bool quickStart, shop;
    // Both jigsaw modes use All; the timed modes and NORMAL use Share; the rest use ByName.
    ActivationFill fill;
    bool popper, knockOut, battleLayout, yellowShells;
    // The word is the mode's own name except for the two jigsaw modes, which share the lower-case
    // "jigsaw".
    const char* word;
    // This limit is separate from the piece count a server derives from its seats: BATTLE has 16
    // here, while a two-seat server in the startup tests gets 25.
    int defaultLimit;
};

// One-letter names keep the table's columns narrow enough to compare rows by eye.
constexpr bool T = true;
constexpr bool F = false;
constexpr auto Share = ActivationFill::Share;
constexpr auto All = ActivationFill::All;
constexpr auto ByName = ActivationFill::ByName;

// clang-format off
const Row kTable[] = {
//   mode                  setUp online players            agents dispS  scor   glyx   mDisp  mScor  quick  shop  fill    popper knock  layout yellow word               limit
    {Mode::NONE,            F,    F,     PPM::DISABLED,     F,     F,     F,     F,     T,     T,     F,     F,    ByName, F,     F,     F,     F,     "NONE",            48},
    {Mode::NORMAL,          T,    F,     PPM::ONE_PLAYER,   F,     F,     F,     F,     T,     T,     T,     F,    Share,  F,     F,     F,     F,     "NORMAL",          48},
    {Mode::TIMED,           T,    F,     PPM::THREE_PLAYER, T,     T,     T,     F,     F,     T,     T,     F,    Share,  T,     F,     F,     F,     "TIMED",           16},
    {Mode::JIGSAW,          T,    F,     PPM::ONE_PLAYER,   F,     F,     F,     F,     F,     F,     T,     F,    All,    F,     F,     F,     T,     "jigsaw",          48},
    {Mode::BIG_BATTLE_HOST, T,    F,     PPM::FIVE_PLAYER,  T,     T,     T,     F,     T,     T,     F,     F,    ByName, F,     F,     F,     F,     "BIG_BATTLE_HOST", 9},
    {Mode::BATTLE,          T,    T,     PPM::TWO_PLAYER,   T,     F,     T,     T,     T,     T,     F,     F,    ByName, F,     T,     T,     T,     "BATTLE",          16},
    {Mode::BIG_BATTLE,      F,    F,     PPM::DISABLED,     F,     F,     F,     F,     T,     T,     F,     F,    ByName, F,     F,     F,     F,     "BIG_BATTLE",      9},
    {Mode::BATTLE_TIMED,    T,    T,     PPM::THREE_PLAYER, T,     F,     T,     T,     F,     T,     F,     F,    Share,  T,     F,     F,     F,     "BATTLE_TIMED",    16},
    {Mode::BATTLE_JIGSAW,   T,    T,     PPM::THREE_PLAYER, T,     F,     F,     T,     T,     T,     F,     F,    All,    F,     F,     T,     T,     "jigsaw",          48},
    {Mode::HEAD2HEAD,       F,    F,     PPM::DISABLED,     F,     F,     F,     F,     T,     T,     F,     F,    ByName, F,     F,     F,     F,     "HEAD2HEAD",       25},
    {Mode::SHOP,            F,    F,     PPM::DISABLED,     F,     F,     F,     F,     T,     T,     F,     T,    ByName, F,     F,     F,     F,     "SHOP",            0},
};
// clang-format on

TEST(GameModes, EveryModeFollowsItsRowOfTheModeTable) {
    // The loop visits only modes that have a row, so a mode added to the rules alone would go
    // unnoticed without this count. ASSERT ends the test before the loop runs.
    ASSERT_EQ(std::size(kTable), Korvel::AllModeRules().size()) << "a mode without a row in this test";
    for (const Row& want : kTable) {
        const GameModeRules& r = RulesOf(want.mode);
        // The same expectations run for each row, so the trace is what tells which mode a failure
        // belongs to.
        SCOPED_TRACE(std::string(Korvel::ToString(want.mode)));
        // Shows that the lookup found this mode's own entry and not a neighbour's.
        EXPECT_EQ(r.mode, want.mode);
        EXPECT_EQ(r.setUp, want.setUp);
        EXPECT_EQ(r.online, want.online);
        EXPECT_EQ(r.playersPerMatch, want.players);
        EXPECT_EQ(r.useAgents, want.agents);
        EXPECT_EQ(r.displayScore, want.displayScore);
        EXPECT_EQ(r.enabledScoring, want.enabledScoring);
        EXPECT_EQ(r.allowGLYXMode, want.glyx);
        EXPECT_EQ(r.scoreManagerDisplayScore, want.managerDisplay);
        EXPECT_EQ(r.scoreManagerEnabledScoring, want.managerScoring);
        EXPECT_EQ(r.quickMatchStart, want.quickStart);
        EXPECT_EQ(r.shopConnection, want.shop);
        EXPECT_EQ(r.activationFill, want.fill);
        EXPECT_EQ(r.timedPopper, want.popper);
        EXPECT_EQ(r.knockOut, want.knockOut);
        EXPECT_EQ(r.battleLayout, want.battleLayout);
        EXPECT_EQ(r.yellowShells, want.yellowShells);
        EXPECT_EQ(r.configurationWord, want.word);
        EXPECT_EQ(r.defaultPieceLimit, want.defaultLimit);
        // The row's name is the mode's text form both ways.
        EXPECT_EQ(Korvel::ToString(want.mode), r.name);
        // ParseMode returns an optional; an unknown name gives an empty one, which does not equal
        // the mode.
        EXPECT_EQ(Korvel::ParseMode(r.name), want.mode);
    }
}

TEST(GameModes, AValueOutsideTheEnumerationFollowsNoRuleAndTheBackEndKnowsOnlyModesWithPuzzles) {
    // The table has eleven modes, so with values counted from 0 the first two lie just outside
    // either end, and 1000 is far off.
    for (Mode bad : {static_cast<Mode>(-1), static_cast<Mode>(11), static_cast<Mode>(1000)}) {
        // RulesOf returns a reference even for a bad value, so callers read harmless rules, with
        // these flags off and an empty word, and need no check first.
        const GameModeRules& r = RulesOf(bad);
        EXPECT_FALSE(r.setUp || r.online || r.timedPopper || r.knockOut || r.battleLayout || r.yellowShells ||
                     r.shopConnection || r.quickMatchStart);
        EXPECT_TRUE(r.configurationWord.empty());
    }
    // The five seats come from BIG_BATTLE_HOST, the largest playersPerMatch in the table.
    EXPECT_EQ(Korvel::MostSeatsOfAnyMode(), 5);
    // The jigsaw modes share their word and limit; words are exact.
    EXPECT_EQ(Korvel::DefaultPieceLimitOf("jigsaw"), 48);
    // A mode needs no setup to have a limit: HEAD2HEAD has setUp false and is still found by its
    // word.
    EXPECT_EQ(Korvel::DefaultPieceLimitOf("HEAD2HEAD"), 25);
    // SHOP is a real mode, but its limit of 0 means no puzzle, so the answer is empty and not 0.
    // JIGSAW and BATTLE_JIGSAW are mode names, not words; "battle" differs in case.
    for (const char* word : {"SHOP", "JIGSAW", "BATTLE_JIGSAW", "battle", ""})
        EXPECT_EQ(Korvel::DefaultPieceLimitOf(word), std::nullopt) << word;
}

}  // namespace
