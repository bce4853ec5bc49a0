// The Trainee role trains its own agent in real time: a whole Trainee process, built as the executable
// builds its own, on the in-memory network and the virtual clock.

#include "app/TraineeTraining.h"

#include <agents/Model.h>
#include <engine/World.h>

#include <gtest/gtest.h>

#include "support/GameHarness.h"
#include "support/TempDir.h"

#include <cmath>
#include <filesystem>
#include <vector>

namespace {

using testing_support::GameHarness;

constexpr int kBudget = 3000;      // decisions
constexpr int kCheckpoint = 1000;  // decisions
constexpr double kBound = 300;     // game seconds; the budget takes about 60 of fixed steps

TEST(TraineeRole, SeatsItsAgentTrainsItAndWritesALoadableModelOnTheWayAndAtTheEnd) {
    GameHarness h;
    const auto out = testing_support::FreshTempDir("trainee-role") / "trainee.pt";
    // No test deployment: the role keeps its own seats.
    GameHarness::Process& trainee = h.Start("trainee", "Trainee",
                                            {{"trainingMode", "PUZZLEPIECE"},
                                             {"trainingPuzzlePiece", "PUZZLE_48___PUZZLE_PIECE_05"},
                                             {"prefabLimit", "48"},
                                             {"agentModel", ""},
                                             {"traineeOut", out.string()},
                                             {"traineeSteps", std::to_string(kBudget)},
                                             {"traineeCheckpointSteps", std::to_string(kCheckpoint)}});
    const TraineeTraining* training = trainee.world->GetService<TraineeTraining>();
    ASSERT_NE(training, nullptr);

    ASSERT_TRUE(h.Until([&] { return std::filesystem::exists(out); }, kBound)) << "a checkpoint is written";
    EXPECT_FALSE(trainee.world->QuitRequested());
    EXPECT_GE(training->learner().decisions(), kCheckpoint);
    EXPECT_LT(training->learner().decisions(), kBudget);

    ASSERT_TRUE(h.Until([&] { return trainee.world->QuitRequested(); }, kBound)) << "the budget ends the run";
    EXPECT_GE(training->learner().decisions(), kBudget);
    for (const char* ext : {".pt", ".json", ".csv", ".png"}) {
        auto p = out;
        EXPECT_TRUE(std::filesystem::exists(p.replace_extension(ext))) << ext;
    }
    const auto loaded = agents::Model::Load(out, 4, 2);
    ASSERT_TRUE(loaded.model) << loaded.error;
    const std::vector<float> obs = {0.6f, 0.8f, 0, 3};
    std::vector<float> action(2);
    loaded.model->Forward(obs, action);
    EXPECT_TRUE(std::isfinite(action[0]) && std::isfinite(action[1]));
}

}  // namespace
