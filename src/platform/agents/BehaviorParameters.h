#pragma once
// How the toolkit drives one kind of agent: its behaviour name (the key of its model), how often it
// decides, when an episode is cut, and the sizes of its observation and action vectors. Read per agent
// template from data/agents/behaviors.json.

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

namespace agents {

struct BehaviorParameters {
    std::string behaviorName = "Puzzler";
    int decisionPeriod = 1;     // physics steps per decision, at least 1
    int maxStep = 0;            // decisions per episode before it is cut; 0 never cuts
    int observationSize = 4;    // floats per observation
    int continuousActions = 2;  // floats per action
};

struct BehaviorSettingsError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The behaviour of each agent template, by template name. Throws BehaviorSettingsError naming the file
// and the fault for a file that cannot be read or holds a value out of range.
std::map<std::string, BehaviorParameters> LoadBehaviorSettings(const std::filesystem::path& file);

}  // namespace agents
