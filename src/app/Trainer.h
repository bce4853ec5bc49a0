#pragma once
// `puzzler train`: PPO on training Worlds stepped in lockstep in one process. Every fixed step the
// learner answers the decisions of all Worlds' agents with one forward pass, and learns from rollouts of
// their transitions (app/TrainingLearner.h). With one tensor thread and one seed it writes the same
// weights and CSV each time.

#include "app/TrainingLearner.h"

#include <filesystem>
#include <string>

TrainResult Train(const TrainOptions& options);

// The refusal of a piece-training target that no shipped 48-piece puzzle has, or empty.
std::string CheckTrainingTarget(const std::filesystem::path& dataRoot, const std::string& target);
