/*
 * Loads one model file and installs it as the policy of each behaviour name the agent settings
 * mention, plus the default name. LoadAgentModel reads the settings first, because they supply
 * both the names and the sizes the model is loaded with.
 */
#include "player/AgentModel.h"

#include <agents/Academy.h>
#include <agents/Model.h>

#include <engine/Log.h>

#include <filesystem>
#include <set>

namespace {

constexpr const char* kBehaviorSettings = "agents/behaviors.json";

}  // namespace

std::map<std::string, agents::BehaviorParameters> AgentBehaviors(engine::World& world) {
    const std::filesystem::path file = world.Resource(kBehaviorSettings);
    std::error_code ec;
    // With the error code, a failed check does not throw and counts as a missing file.
    if (!std::filesystem::exists(file, ec))
        return {};  // a data folder without agent settings: the defaults
    try {
        return agents::LoadBehaviorSettings(file);
    } catch (const agents::BehaviorSettingsError& e) {
        engine::log::Error("Agent behaviours refused: {}", e.what());
        return {};
    }
}

bool LoadAgentModel(engine::World& world, const std::string& setting) {
    if (setting.empty())
        return false;
    const std::filesystem::path path = std::filesystem::path(setting).is_absolute()
                                           ? std::filesystem::path(setting)
                                           : world.Resource(setting);
    // Every behaviour of the agent templates decides with the one model; all share its sizes.
    std::set<std::string> names{agents::BehaviorParameters{}.behaviorName};
    // Keeps the default sizes when there are no templates; otherwise the last template in key
    // order sets them.
    agents::BehaviorParameters sizes;
    for (const auto& [tmpl, b] : AgentBehaviors(world)) {
        names.insert(b.behaviorName);
        sizes = b;
    }
    const agents::Model::Loaded loaded =
        agents::Model::Load(path, sizes.observationSize, sizes.continuousActions);
    if (!loaded.model) {
        engine::log::Error("Agent model refused: {}: {}", path.string(), loaded.error);
        return false;
    }
    // One policy object is shared by all the names, and nothing is installed until the model has
    // loaded.
    auto policy = std::make_shared<agents::ModelPolicy>(loaded.model);
    agents::Academy& academy = agents::Academy::Of(world);
    for (const std::string& name : names)
        academy.SetPolicy(name, policy);
    engine::log::Info("Agent model loaded: {}", path.string());
    return true;
}
