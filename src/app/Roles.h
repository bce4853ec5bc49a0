#pragma once
// Builds the World of one puzzler process: the scenes of the seven roles, the networking layer, and the
// persistent start-up object with its settings applied.

#include "core/SceneToLoad.h"

#include <engine/World.h>
#include <net/NetworkManager.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class SetupUI;
class SecurityManager;

struct LaunchOptions {
    // Installs the World's networking layer and publishes its NetworkPort; ENet when unset.
    std::function<void(engine::World&)> installNetwork;
    std::vector<std::filesystem::path> settingsFiles;       // applied after data/settings/default.json
    std::vector<std::pair<std::string, std::string>> sets;  // --set NAME=VALUE, applied last
    std::optional<std::string> role;                        // overrides sceneToLoad
    std::optional<std::string> logLevel;
    bool bot = false;  // the local player plays by itself (Client and Host roles)
    // Seconds the bot takes before it drags a piece it was handed; unset keeps its human-like pace.
    std::optional<float> botReaction;
    // A Trainee whose agents a trainer outside the World answers (`puzzler train`): the role then does
    // not train them itself.
    bool externalTrainer = false;
};

// The start-up object of a World: its string protection and settings.
struct StartupObject {
    SecurityManager& security;
    SetupUI& setup;
};

// Registers the role scenes and the networking layer, makes the start-up object and applies the settings.
// A role that calls the back-end with no back-end address configured gets one embedded in the process
// (on a free loopback port, serving the shipped data, for the World's life) and its address.
// Throws StartupError for settings that cannot be applied.
StartupObject BuildProcess(engine::World& world, const LaunchOptions& options);

// The networking layer of a game process: the networked-object layer over ENet.
void InstallEnetNetwork(engine::World& world);
// The same over another transport (tests: the in-memory one).
void InstallNetwork(engine::World& world, net::NetworkManager::TransportFactory transport);
// The networking layer without transport, for roles and tests that connect nobody.
void InstallStandInNetwork(engine::World& world);

// The roles with a player to show: Host, Client and Menu; the servers and the trainee never open a window.
bool HasWindow(SceneToLoad role);
// Opens the game window with the player's remembered settings and draws the game into it. Throws
// window::WindowError when there is no display.
void OpenGameWindow(engine::World& world);
// Opens the default sound device with the player's volumes; without one the game is silent (one log line).
void OpenGameAudio(engine::World& world);

// Applies default.json, the settings files and the --set values to a start-up object.
void ApplySettings(engine::World& world, StartupObject target, const LaunchOptions& options);
