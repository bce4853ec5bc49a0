#include "app/Roles.h"

#include "backend/SecurityManager.h"
#include "core/NetLayerNetwork.h"
#include "core/SceneDetection.h"
#include "core/SceneToLoad.h"
#include "core/SetupSettings.h"
#include "core/SetupUI.h"
#include "core/StandInNetwork.h"

#include <net/NetworkManager.h>

namespace {

constexpr SceneToLoad kRoles[] = {SceneToLoad::Host, SceneToLoad::Server,  SceneToLoad::Client,
                                  SceneToLoad::Menu, SceneToLoad::Trainee, SceneToLoad::Lobby,
                                  SceneToLoad::Shop};

void RegisterScenes(engine::World& world) {
    for (SceneToLoad role : kRoles) {
        world.scenes().Register(std::string(ToString(role)), [role](engine::World& w) {
            // The player's scenes carry the watcher that switches from the local host to a connection.
            if (role == SceneToLoad::Menu || role == SceneToLoad::Host || role == SceneToLoad::Trainee) {
                w.CreateObject("SceneDetection").AddComponent<SceneDetection>();
            }
        });
    }
}

// Owns the start-up code's view of the networked-object layer for the World's lifetime.
struct NetworkPortHolder {
    std::unique_ptr<NetLayerNetwork> port;
};

}  // namespace

void InstallEnetNetwork(engine::World& world) {
    auto& manager = net::NetworkManager::Install(world);
    auto& holder = world.Local<NetworkPortHolder>();
    holder.port = std::make_unique<NetLayerNetwork>(manager);
    world.SetShared<NetworkPort>(holder.port.get());
}

void InstallStandInNetwork(engine::World& world) {
    auto& network = world.AddService(std::make_unique<StandInNetwork>(world));
    world.SetShared<NetworkPort>(&network);
}

void ApplySettings(engine::World& world, StartupObject target, const LaunchOptions& options) {
    SettingsTarget t{target.setup, target.security};
    const auto defaults = world.Resource("settings/default.json");
    if (std::filesystem::exists(defaults))
        SetupSettings::ApplyFile(t, defaults);
    for (auto& file : options.settingsFiles)
        SetupSettings::ApplyFile(t, file);
    for (auto& [name, value] : options.sets)
        SetupSettings::ApplyText(t, name, value);
    if (options.role) {
        auto role = ParseSceneToLoad(*options.role);
        if (!role)
            throw StartupError("--role names no role '" + *options.role + "'");
        target.setup.sceneToLoad = *role;
    }
    if (options.logLevel) {
        engine::log::Level level;
        if (!engine::log::ParseLevel(*options.logLevel, level)) {
            throw StartupError("--log-level needs trace, debug, info, warn, error, critical or off");
        }
        target.setup.logLevelOverride = level;
        engine::log::SetLevel(level);
    }
}

StartupObject BuildProcess(engine::World& world, const LaunchOptions& options) {
    engine::World::Scope scope(world);
    RegisterScenes(world);
    (options.installNetwork ? options.installNetwork : InstallEnetNetwork)(world);

    engine::GameObject& object = world.CreateObject("SetupUI");
    auto& security = object.AddComponent<SecurityManager>();
    auto& setup = object.AddComponent<SetupUI>();
    StartupObject target{security, setup};
    ApplySettings(world, target, options);
    return target;
}
