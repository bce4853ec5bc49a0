#pragma once
// `puzzler evaluate`: plays placements on fresh training Worlds (a new seed each) with a model's mean
// actions or with the heuristic, and measures success and SPL (success weighted by path length: per
// placement [placed] · L* / max(L, L*), L the decisions taken, L* the fewest that could bring the piece
// home from where it started).

#include "app/TrainingWorld.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

struct EvaluationOptions {
    std::optional<std::filesystem::path> model;  // unset: the heuristic
    std::uint64_t seed = 1;
    int pieces = 10;
    // A placement not done after this many decisions failed.
    int maxDecisions = 20000;
    TrainingSetup setup;
};

struct EvaluationResult {
    double success = 0;  // fraction of placements made
    double spl = 0;
    int placements = 0;
    int skipped = 0;    // Worlds that never handed their agent a piece
    std::string error;  // a model that cannot be loaded, a World that never hands the agent a piece
};

EvaluationResult Evaluate(const EvaluationOptions& options);
