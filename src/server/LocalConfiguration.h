#pragma once
// A match's puzzle configuration chosen in this process from the puzzles that ship in data/, the way the
// reference back-end chooses it: what match start uses until the configuration loader fetches it.

#include "core/GameManager.h"
#include "puzzle/PuzzleConfiguration.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct Match;

struct LocalConfigurationRequest {
    Korvel::GameManager::Mode mode = Korvel::GameManager::Mode::NONE;
    std::int32_t prefabLimit = 0;  // already the smaller of the deployment's limit and pieces per player
    std::optional<std::vector<std::int32_t>> puzzles;
    std::string pictureBaseUrl;  // ends with "/"
};

// "jigsaw" for the jigsaw modes, else the mode's name.
std::string MatchModeWord(Korvel::GameManager::Mode mode);

// Throws std::runtime_error when the shipped catalog is missing or unreadable.
PuzzleConfiguration LocalGameConfiguration(const std::filesystem::path& resourceRoot, const Match& match,
                                           const LocalConfigurationRequest& request);
