// The trainer: what it refuses, what its Worlds can reach, and a short run that writes a model which
// loads and runs, the same each time with one thread.

#include "app/Evaluation.h"
#include "app/Trainer.h"
#include "player/PuzzlerController.h"
#include "puzzle/Puzzle.h"
#include "puzzle/PuzzleAssets.h"
#include "puzzle/PuzzleConfiguration.h"
#include "puzzle/PuzzlePiece.h"
#include "puzzle/SceneInformation.h"
#include "server/LevelManager.h"
#include "server/MatchManager.h"

#include <agents/Agent.h>
#include <agents/Model.h>

#include <gtest/gtest.h>

#include "support/TempDir.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>

namespace {

const std::filesystem::path kData = std::filesystem::path(PUZZLER_SOURCE_DIR) / "data";

std::string Slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(TrainingTarget, EveryPieceOfTheShippedPuzzlesIsATargetAndNothingElse) {
    for (const char* ok : {"PUZZLE_48___PUZZLE_PIECE_00", "PUZZLE_48___PUZZLE_PIECE_47"})
        EXPECT_EQ(CheckTrainingTarget(kData, ok), "") << ok;
    for (const char* bad : {"PUZZLE_48___PUZZLE_PIECE_48", "PUZZLE_48_________________", "DISABLED", "piece"})
        EXPECT_NE(CheckTrainingTarget(kData, bad), "") << bad;
    TrainOptions o;
    o.steps = 10;
    o.out = testing_support::FreshTempDir("train-refused") / "m.pt";
    o.setup.target = "PUZZLE_48___PUZZLE_PIECE_48";
    const TrainResult r = Train(o);
    EXPECT_NE(r.error.find("PUZZLE_PIECE_48"), std::string::npos) << r.error;
    EXPECT_FALSE(std::filesystem::exists(o.out)) << "a refused run writes nothing";
}

// Piece training deals the match a 48-piece board, whatever its seats, so that every target the
// refusal above admits is on the board dealt; the seats of a match split the pieces only outside training.
TEST(TrainingTarget, APieceTrainingMatchIsDealtABoardThatHoldsItsTarget) {
    TrainingSetup setup;
    setup.target = "PUZZLE_48___PUZZLE_PIECE_05";
    auto clock = std::make_shared<engine::VirtualClock>();
    TrainingWorld w(clock, setup, 5, "dealt");
    for (double t = 0; t < 60 && w.academy().Pending().empty(); t += TrainingWorld::StepSeconds()) {
        clock->Advance(TrainingWorld::StepSeconds());
        w.Tick();
    }
    ASSERT_EQ(w.academy().agents().size(), 1u);
    engine::World::Scope scope(w.world());
    const auto* controller = w.academy().agents().front()->gameObject().GetComponent<PuzzlerController>();
    ASSERT_TRUE(controller && controller->puzzlePiece) << "the agent is handed a piece";
    EXPECT_EQ(controller->puzzlePiece->prefabId.Value().str(), "puzzle_piece_05");
    for (const Puzzle* board : w.world().Shared<MatchManager>()->matches.front().puzzle)
        EXPECT_EQ(board->puzzle.size(), 48u);
    EXPECT_EQ(w.TargetRefusal(), "");
}

// A NORMAL board knocks out only the first half of its pieces: a target among the others is never
// handed over, and the trainer refuses it before it trains, naming the target.
TEST(TrainingTarget, ATargetTheBoardDealtNeverHandsOverIsRefused) {
    TrainOptions o;
    o.steps = 100;
    o.worlds = 1;
    o.out = testing_support::FreshTempDir("train-not-dealt") / "m.pt";
    o.setup.target = "PUZZLE_48___PUZZLE_PIECE_40";
    const TrainResult r = Train(o);
    EXPECT_NE(r.error.find("puzzle_piece_40"), std::string::npos) << r.error;
    EXPECT_FALSE(std::filesystem::exists(o.out)) << "a refused run writes nothing";
}

// The snap test runs every step and the least move is far below the snap distance, so a piece can be
// placed wherever its slot is, as long as the slot and the drop lie inside the boundaries the held piece
// is kept in.
TEST(TrainingReach, EverySlotAndTheDropLieInsideTheBoundariesOfEveryShippedPuzzle) {
    int puzzles = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kData / puzzle::kPuzzFolder)) {
        const std::string id = entry.path().stem().string();
        const auto layout = puzzle::LoadPuzzScriptable(kData, id);
        ASSERT_TRUE(layout) << id;
        const Puzz& p = layout->puzzle;
        const PuzzleBoundaries& b = p.boundaries;
        auto inside = [&](float x, float y) {
            return x > b.minX * p.puzzleScale.x && x < b.maxX * p.puzzleScale.x &&
                   y > b.minY * p.puzzleScale.y && y < b.maxY * p.puzzleScale.y;
        };
        EXPECT_TRUE(inside(0, 0)) << id << ": the drop";
        for (const PuzzPiece& piece : p.puzzPieces)
            EXPECT_TRUE(inside(piece.position.x, piece.position.y)) << id << " " << piece.prefabId;
        ++puzzles;
    }
    EXPECT_GE(puzzles, 10);
}

TEST(Training, AShortRunWritesALoadableModelAndTheSameWeightsEachTime) {
    const auto dir = testing_support::FreshTempDir("train-smoke");
    auto run = [&](const char* name) {
        TrainOptions o;
        o.seed = 7;
        o.steps = 3000;
        o.worlds = 2;
        o.rolloutSteps = 1024;
        o.out = dir / name;
        const TrainResult r = Train(o);
        EXPECT_EQ(r.error, "");
        EXPECT_GE(r.steps, o.steps);
        return o.out;
    };
    const auto a = run("a.pt"), b = run("b.pt");
    for (const char* ext : {".pt", ".json", ".csv", ".png"}) {
        auto p = a;
        EXPECT_TRUE(std::filesystem::exists(p.replace_extension(ext))) << ext;
    }
    auto csv = [](std::filesystem::path p) { return Slurp(p.replace_extension(".csv")); };
    EXPECT_EQ(csv(a).rfind("steps,episodes,return,success,spl\n", 0), 0u);
    EXPECT_EQ(csv(a), csv(b));

    const auto ma = agents::Model::Load(a, 4, 2), mb = agents::Model::Load(b, 4, 2);
    ASSERT_TRUE(ma.model) << ma.error;
    ASSERT_TRUE(mb.model) << mb.error;
    const std::vector<float> obs = {0.6f, 0.8f, 0, 3, -1, 0, 0, 0.5f};
    std::vector<float> ya(4), yb(4);
    ma.model->Forward(obs, ya);
    mb.model->Forward(obs, yb);
    EXPECT_EQ(ya, yb);
}

TEST(Evaluation, TheHeuristicPlacesEveryPieceOnTheShortestPath) {
    EvaluationOptions o;
    o.seed = 3;
    o.pieces = 3;
    const EvaluationResult r = Evaluate(o);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.placements, 3);
    EXPECT_DOUBLE_EQ(r.success, 1);
    EXPECT_GE(r.spl, 0.99);
}

// A training World of two agents, the first of them handed its first piece.
class TrainingLevels : public ::testing::Test {
  protected:
    std::shared_ptr<engine::VirtualClock> clock = std::make_shared<engine::VirtualClock>();
    std::optional<TrainingWorld> w;
    void SetUp() override {
        TrainingSetup setup;
        setup.mode = Korvel::GameManager::TrainingMode::PUZZLE;
        // The trainee's own seat and two agents in the one match.
        setup.sets = {{"playersPerMatch", "3"}};
        w.emplace(clock, setup, 11, "levels");
        ASSERT_TRUE(Until([&] { return !w->academy().Pending().empty(); }, 60)) << "the agent gets a piece";
    }
    template <class F>
    bool Until(F&& condition, double seconds) {
        if (condition())
            return true;
        for (double t = 0; t < seconds; t += TrainingWorld::StepSeconds()) {
            clock->Advance(TrainingWorld::StepSeconds());
            w->Tick();
            if (condition())
                return true;
            // The academy defers to a trainer; none answers here but this.
            if (!w->academy().Pending().empty())
                w->academy().Act(std::vector<float>(w->academy().Pending().size() * 2, 0.0f), 2);
        }
        return false;
    }
    LevelManager& levels() { return *w->world().Shared<LevelManager>(); }
    // The match the trainee formed (listed last when a test adds another before it).
    Match& match() { return w->world().Shared<MatchManager>()->matches.back(); }
    bool Complete() {
        const auto& c = levels().episodeComplete;
        return std::find(c.begin(), c.end(), match().matchId) != c.end();
    }
    std::uint64_t agentOwner() {
        engine::World::Scope scope(w->world());
        return levels().GetPooledObjects(PoolObjectTypes::Agent, match().matchId).front()->ownerId.value();
    }
};

// The level monitor's completed episode is one flag of the match: every agent of the match ends its
// episode on the same step, and each new episode asks for the next level. Changed once per agent, the
// level would run past the scene's last puzzle and wrap, completing the episode again, every step.
TEST_F(TrainingLevels, AgentsOfOneMatchEndingTheirEpisodesInOneStepChangeTheLevelOnce) {
    std::vector<agents::Agent*> seats;
    {
        engine::World::Scope scope(w->world());
        ASSERT_EQ(levels().GetPooledObjects(PoolObjectTypes::Agent, match().matchId).size(), 2u);
        seats = w->academy().agents();
    }
    ASSERT_EQ(seats.size(), 2u);
    // Two puzzles: a second change in the step would run past the last one.
    ASSERT_EQ(match().currentPuzzleIndex, 0);
    ASSERT_EQ(match().puzzleConfiguration->sceneInformation.front().puzzles.size(), 2u);
    levels().episodeComplete.push_back(match().matchId);
    Until([] { return false; }, TrainingWorld::StepSeconds());
    for (const agents::Agent* a : seats)
        EXPECT_EQ(a->CompletedEpisodes(), 1);
    EXPECT_EQ(match().currentPuzzleIndex, 1) << "the second agent's change was absorbed by the first's";
    EXPECT_TRUE(levels().episodeComplete.empty());
    ASSERT_TRUE(Until([&] { return !match().puzzle.empty(); }, 30)) << "the next puzzle is loaded";
    for (const agents::Agent* a : seats)
        EXPECT_EQ(a->CompletedEpisodes(), 1) << "no further episode ended while it loaded";
    // Once the new level is loaded, the next episode start changes it again.
    {
        engine::World::Scope scope(w->world());
        levels().NextLevel(agentOwner());
    }
    EXPECT_TRUE(Until([&] { return Complete() && match().currentPuzzleIndex == 0; }, 30));
}

TEST_F(TrainingLevels, TheLastPuzzleOfTheSceneWrapsToTheFirstAndCompletesTheEpisode) {
    {
        engine::World::Scope scope(w->world());
        auto one = std::make_shared<PuzzleConfiguration>(*match().puzzleConfiguration);
        one->sceneInformation.front().puzzles.resize(1);
        match().puzzleConfiguration = one;
        match().currentPuzzleIndex = 0;
        levels().currentSceneInformation = std::make_shared<SceneInformation>(one->sceneInformation.front());
        levels().episodeComplete.clear();
        levels().NextLevel(agentOwner());
    }
    ASSERT_TRUE(Until([&] { return Complete(); }, 30));
    EXPECT_EQ(match().currentPuzzleIndex, 0);
    EXPECT_TRUE(Until([&] { return !match().puzzle.empty(); }, 30)) << "the first puzzle is loaded again";
}

// Each match's episode is its own: another match of the World going round ends none of this match's
// episodes, and an agent's new episode changes the level of its own match, not the first listed.
TEST_F(TrainingLevels, AMatchsEpisodeAndLevelChangeAreItsOwnNotAnotherMatchsOfTheWorld) {
    std::vector<agents::Agent*> seats;
    std::string other;
    {
        engine::World::Scope scope(w->world());
        seats = w->academy().agents();
        // A second match, listed first, that has just gone through its last puzzle.
        MatchManager& matches = *w->world().Shared<MatchManager>();
        other = matches.matches.emplace_front().matchId;
        levels().episodeComplete.push_back(other);
    }
    ASSERT_EQ(seats.size(), 2u);
    ASSERT_NE(other, match().matchId);
    Until([] { return false; }, 1);
    for (const agents::Agent* a : seats)
        EXPECT_EQ(a->CompletedEpisodes(), 0) << "the other match's episode ends none of this match's";
    EXPECT_EQ(levels().episodeComplete, std::vector<std::string>{other}) << "nor is its flag cleared";

    {
        engine::World::Scope scope(w->world());
        levels().NextLevel(agentOwner());
    }
    Until([] { return false; }, TrainingWorld::StepSeconds());
    EXPECT_EQ(match().currentPuzzleIndex, 1) << "the agent's own match changes level";
    EXPECT_EQ(w->world().Shared<MatchManager>()->matches.front().currentPuzzleIndex, 0);

    levels().episodeComplete.push_back(match().matchId);
    Until([] { return false; }, TrainingWorld::StepSeconds());
    for (const agents::Agent* a : seats)
        EXPECT_EQ(a->CompletedEpisodes(), 1) << "the own match's episode ends them";
    EXPECT_EQ(levels().episodeComplete, std::vector<std::string>{other});
}

}  // namespace
