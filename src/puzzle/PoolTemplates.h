#pragma once
// Names of the pooled templates and object tags of the participants of a match.

#include <string_view>

namespace pooled {

constexpr std::string_view kPlayersTemplate = "Players";
constexpr std::string_view kAgentsTemplate = "Agents";
// The agent of a trainee host's training runs.
constexpr std::string_view kTrainingAgentTemplate = "Training-Agent-1";
constexpr std::string_view kBoardTemplate = "Puzzle";

constexpr std::string_view kPuzzlerTag = "Puzzler";  // player roots
constexpr std::string_view kAgentsTag = "Agents";    // agent roots

}  // namespace pooled
