#include "app/Roles.h"

#include "app/TraineeTraining.h"

#include "backend/Oradel.h"
#include "backend/SecurityManager.h"
#include "core/NetLayerNetwork.h"
#include "core/ObjectPool.h"
#include "core/SceneDetection.h"
#include "core/SceneRoles.h"
#include "core/SceneToLoad.h"
#include "core/SetupSettings.h"
#include "core/SetupUI.h"
#include "core/StandInNetwork.h"
#include "lobby/LobbyManager.h"
#include "lobby/LobbyRole.h"
#include "player/AgentModel.h"
#include "player/PlayerTemplates.h"
#include "player/PuzzlerBot.h"
#include "puzzle/PoolTemplates.h"
#include "puzzle/PuzzleAssets.h"
#include "puzzle/PuzzleTemplates.h"
#include "puzzle/ScoreManager.h"
#include "puzzle/WebMaster.h"
#include "server/AgonesSdk.h"
#include "server/GameSceneRoles.h"
#include "server/LevelManager.h"
#include "server/MatchManager.h"
#include "ui/AudioManager.h"
#include "ui/AvatarCanvas.h"
#include "ui/GameWindow.h"
#include "ui/MatchScreen.h"
#include "ui/PuzzleAnimation.h"
#include "ui/SceneFader.h"
#include "ui/SettingsPanel.h"

#include "BackendServer.h"

#include <agents/Model.h>
#include <audio/AudioDevice.h>

#include <engine/Log.h>
#include <http/Browser.h>

#include <net/NetworkManager.h>
#include <net/NetworkObject.h>
#include <render/MeshRenderer.h>
#include <window/Window.h>

#include <algorithm>
#include <iterator>
#include <memory>

namespace {

constexpr SceneToLoad kRoles[] = {SceneToLoad::Host, SceneToLoad::Server,  SceneToLoad::Client,
                                  SceneToLoad::Menu, SceneToLoad::Trainee, SceneToLoad::Lobby,
                                  SceneToLoad::Shop};

constexpr const char* kPooledTemplates[] = {"Players", "Agents", "Training-Agent-1", "Puzzle",
                                            "Puzzle Piece"};

// Agents of the seats after the first (a match has at most five seats); one settings entry per seat.
constexpr int kAgentSeats = 4;

// Networked objects that every role may spawn or receive; each World registers the same set.
void RegisterTemplates(engine::World& world) {
    RegisterPlayerTemplates(world, ui::AddCanvas);
    RegisterPuzzleTemplates(world);
}

constexpr const char* kRoomMesh = "Meshes/Room/room.mesh";
constexpr engine::Color kRoomWallColor{0.33f, 0.40f, 0.52f, 1};

// The room the boards stand in; the level's room animation recolours its walls.
void BuildRoom(engine::World& w) {
    auto& room = w.CreateObject("Room");
    auto& renderer = room.AddComponent<render::MeshRenderer>();
    renderer.SetMesh(kRoomMesh);
    renderer.SetCastShadows(false);
    auto material = std::make_shared<render::Material>("Room", "room");
    material->SetColor(PuzzleAnimation::kWallColor, kRoomWallColor);
    renderer.SetSharedMaterial(material);
    room.AddComponent<PuzzleAnimation>().room = &room;
}

bool HasEmbeddedBackend(engine::World& world);

// The manager objects of a game scene: the level manager and the object pool of its templates.
void BuildGameScene(engine::World& w) {
    auto& levels = w.CreateObject("LevelManager");
    levels.AddComponent<net::NetworkObject>();
    auto& levelManager = levels.AddComponent<LevelManager>();
    // The game data loader: the server fetches each match's configuration, every peer its boards' pictures.
    levels.AddComponent<WebMaster>();
    levelManager.backendIsEmbedded = HasEmbeddedBackend(w);
    levels.AddComponent<SceneEventDetection>();
    levelManager.agentSettings.assign(kAgentSeats, AgentSettings{});
    if (auto table = puzzle::LoadPointTable(w.resourceRoot()))
        levelManager.puzzlePoints = std::make_shared<PuzzScriptable>(*table);
    if (auto set = puzzle::LoadAudioSet(w.resourceRoot()))
        levelManager.audioInformation = std::make_shared<PuzzleAudioInformation>(*set);
    w.CreateObject("AudioManager").AddComponent<AudioManager>();
    BuildRoom(w);
    auto& matches = w.CreateObject("MatchManager");
    matches.AddComponent<net::NetworkObject>();
    matches.AddComponent<MatchManager>();
    matches.AddComponent<ScoreManager>();
    // The pool wakes with its list of templates already set, as a scene's configuration would have it.
    auto& pool = w.CreateObject("ObjectPool");
    pool.SetActive(false);
    auto& objectPool = pool.AddComponent<ObjectPool>();
    for (const char* name : kPooledTemplates) {
        if (const engine::Template* t = w.templates().Find(name))
            objectPool.objectsToPool.push_back(t);
    }
    pool.SetActive(true);
}

void RegisterScenes(engine::World& world) {
    for (SceneToLoad role : kRoles) {
        world.scenes().Register(std::string(ToString(role)), [role](engine::World& w) {
            switch (role) {
                case SceneToLoad::Server:
                    BuildGameScene(w);
                    w.CreateObject("AgonesSdk").AddComponent<server::AgonesSdk>();
                    break;
                case SceneToLoad::Host:
                case SceneToLoad::Trainee:
                    BuildGameScene(w);
                    w.CreateObject("SceneDetection").AddComponent<SceneDetection>();
                    break;
                case SceneToLoad::Menu: {
                    w.CreateObject("SceneDetection").AddComponent<SceneDetection>();
                    w.CreateObject("AudioManager").AddComponent<AudioManager>();
                    // The menu wakes with its panels set up, as the scene's configuration would have it.
                    auto& menu = w.CreateObject("Menu");
                    menu.SetActive(false);
                    ui::AddMenu(menu);
                    menu.SetActive(true);
                    break;
                }
                case SceneToLoad::Lobby: {
                    auto& lobby = w.CreateObject("LobbyManager");
                    lobby.AddComponent<net::NetworkObject>();
                    lobby.AddComponent<LobbyManager>();
                    break;
                }
                case SceneToLoad::Client:
                case SceneToLoad::Shop:
                    break;
            }
        });
    }
    // What each scene does for its connections and its own player.
    SceneRoles& roles = SceneRoles::Of(world);
    roles.Register(std::string(ToString(SceneToLoad::Server)), server::GameServerRole());
    roles.Register(std::string(ToString(SceneToLoad::Host)), server::LocalGameRole());
    roles.Register(std::string(ToString(SceneToLoad::Trainee)), server::LocalGameRole());
    roles.Register(std::string(ToString(SceneToLoad::Lobby)), LobbyRole());
    SceneRole shop;
    shop.approve = [](std::uint64_t, const Message&, const std::string& refusal,
                      std::function<void(ApprovalResponse)> respond) {
        respond(ApprovalResponse{refusal.empty(), true, refusal});
    };
    roles.Register(std::string(ToString(SceneToLoad::Shop)), std::move(shop));
}

// The roles that call the back-end; the others never read its address.
constexpr SceneToLoad kBackendRoles[] = {SceneToLoad::Menu, SceneToLoad::Host, SceneToLoad::Server,
                                         SceneToLoad::Shop, SceneToLoad::Trainee};
constexpr const char* kEmbeddedBackendHost = "127.0.0.1";
constexpr const char* kOradelKeyFile = "oradel";  // after keyPath: the game server's back-end credential
constexpr int kAnyFreePort = 0;
constexpr std::size_t kEmbeddedBackendWorkers = 16;  // this process's own requests and its players' pictures
constexpr const char* kBackendDataFolder = "backend";

// The back-end embedded in the process when no address is configured; it stops with the World.
struct EmbeddedBackend {
    std::unique_ptr<backend_server::BackendServer> server;
};

bool HasEmbeddedBackend(engine::World& world) {
    return world.Local<EmbeddedBackend>().server != nullptr;
}

bool UsesBackend(SceneToLoad role) {
    return std::find(std::begin(kBackendRoles), std::end(kBackendRoles), role) != std::end(kBackendRoles);
}

// Serves the shipped back-end data on a free loopback port and points oradelUrl at it. A back-end that
// cannot start leaves the address empty: the process still runs, and each request says why it fails.
void StartEmbeddedBackend(engine::World& world, SetupUI& setup) {
    if (!setup.oradelUrl.empty() || !UsesBackend(setup.sceneToLoad))
        return;
    auto server = std::make_unique<backend_server::BackendServer>();
    try {
        backend_server::BackendOptions backend;
        backend.host = kEmbeddedBackendHost;
        backend.port = kAnyFreePort;
        backend.dataDir = world.resourceRoot() / kBackendDataFolder;
        // Its accounts live in the player's data folder. It has neither a server credential nor a trusted
        // peer: a player's own device never credits a balance.
        backend.database = world.dataDir() / backend_server::kBackendDatabaseFile;
        backend.workerThreads = kEmbeddedBackendWorkers;
        if (const SecurityManager* security = world.Shared<SecurityManager>()) {
            backend.securityKey = security->key;
            backend.securityIv = security->iv;
        }
        server->Start(backend);
    } catch (const backend_server::BackendError& e) {
        engine::log::Error("embedded back-end: {}", e.what());
        return;
    }
    setup.oradelUrl = server->baseUrl();
    world.Local<EmbeddedBackend>().server = std::move(server);
}

// The back-end client of the process, on the start-up object. The game server and the shop server send the
// game server's credential (key file keyPath + "oradel") with every POST; the back-end changes balances
// and redemptions only for it.
void AddBackendClient(engine::GameObject& object, SetupUI& setup) {
    http::SetBrowserCommand(object.world(), setup.browserCommand);
    auto& oradel = object.AddComponent<Oradel>();
    oradel.oradelUrl = setup.oradelUrl;
    oradel.shopCache = setup.shopCache;
    if (setup.sceneToLoad != SceneToLoad::Server && setup.sceneToLoad != SceneToLoad::Shop)
        return;
    if (!setup.ReadKeyFile(kOradelKeyFile, oradel.serverCredential) && setup.enableGLYX) {
        engine::log::Error(
            "no key file at {}{}: the back-end will refuse this server's rewards and redemptions",
            setup.keyPath, kOradelKeyFile);
    }
}

// A bot plays the local player's seat; only roles with a local player have one. It reports its result in
// the log, which then shows information lines unless the operator chose a level.
void AddBot(engine::World& world, SetupUI& setup, const LaunchOptions& options) {
    if (setup.sceneToLoad != SceneToLoad::Client && setup.sceneToLoad != SceneToLoad::Host)
        throw StartupError("--bot plays only in the Client and Host roles");
    if (!options.logLevel)
        setup.logLevelOverride = engine::log::Level::Info;
    // A bot has no menu to go back to: without its server it leaves.
    setup.returnToMenuOnDisconnect = false;
    const std::optional<Korvel::GameManager::Mode> flag =
        GameFlags::Parse(world.application().commandLine).mode;
    // A test deployment keeps the mode and seats it configured unless -mode says otherwise.
    if (setup.sceneToLoad == SceneToLoad::Host && (flag || !setup.useTestServer)) {
        const Korvel::GameManager::Mode mode = flag.value_or(Korvel::GameManager::Mode::NORMAL);
        if (!SetupUI::IsLocalMode(mode)) {
            throw StartupError("--bot on the Host role plays NORMAL, TIMED, JIGSAW or BIG_BATTLE_HOST, not " +
                               std::string(Korvel::ToString(mode)));
        }
        setup.soloMode = mode;
    }
    engine::GameObject& bot = world.CreateObject("PuzzlerBot");
    world.DontDestroyOnLoad(bot);
    auto& player = bot.AddComponent<PuzzlerBot>();
    if (options.botReaction) {
        if (!(*options.botReaction >= 0))
            throw StartupError("--bot-reaction needs a number of seconds of 0 or more");
        player.pace.reactionDelay = *options.botReaction;
    }
}

// What a data folder holds at the least: the settings (with the string protection's key and IV) and the
// content every game role loads.
constexpr const char* kDataFolderEntries[] = {"settings/default.json", "GameObjects/Puzzles",
                                              "GameObjects/puzzlePoints.json", "Meshes"};

void CheckDataFolder(const engine::World& world) {
    for (const char* entry : kDataFolderEntries) {
        std::error_code ec;
        if (!std::filesystem::exists(world.Resource(entry), ec)) {
            throw StartupError("the data folder " + world.resourceRoot().string() + " has no " + entry +
                               ": point PUZZLER_DATA at the game's data folder (data/ of the source tree, or "
                               "share/puzzler/data of an installation)");
        }
    }
}

// The roles whose processes run agents: they decide on the main loop with one tensor thread.
constexpr SceneToLoad kAgentRoles[] = {SceneToLoad::Menu, SceneToLoad::Host, SceneToLoad::Server,
                                       SceneToLoad::Trainee};

void InstallAgents(engine::World& world, const SetupUI& setup) {
    if (std::find(std::begin(kAgentRoles), std::end(kAgentRoles), setup.sceneToLoad) == std::end(kAgentRoles))
        return;
    agents::SetTensorThreads(1);
    LoadAgentModel(world, setup.agentModel);
}

// Owns the start-up code's view of the networked-object layer for the World's lifetime.
struct NetworkPortHolder {
    std::unique_ptr<NetLayerNetwork> port;
};

}  // namespace

bool HasWindow(SceneToLoad role) {
    return role == SceneToLoad::Host || role == SceneToLoad::Client || role == SceneToLoad::Menu;
}

void OpenGameWindow(engine::World& world) {
    window::Window& win = window::Window::Open(world, window::WindowSettings::Load(world.prefs()));
    ui::AttachGameWindow(world, win);
    // What is drawn moves smoothly between the states the server passes on.
    if (net::NetworkManager* manager = net::NetworkManager::Of(world))
        manager->config.smoothObservedTransforms = true;
}

void OpenGameAudio(engine::World& world) {
    audio::AudioDevice* device = audio::AudioDevice::Open(world);
    if (!device)
        return;
    auto apply = [device](const window::VolumeSettings& v) {
        device->SetVolumes({v.master, v.music, v.effects});
    };
    apply(window::VolumeSettings::Load(world.prefs()));
    world.Local<ui::VolumeListener>().changed = apply;
}

void InstallEnetNetwork(engine::World& world) {
    InstallNetwork(world, {});
}

void InstallNetwork(engine::World& world, net::NetworkManager::TransportFactory transport) {
    auto& manager = net::NetworkManager::Install(world, std::move(transport));
    // The layer makes this object for clients admitted with a player object (the host's own, the shop's).
    manager.config.playerTemplate = "Players";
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
    CheckDataFolder(world);
    SetupSettings::ApplyFile(t, world.Resource("settings/default.json"));
    for (auto& file : options.settingsFiles) {
        SetupSettings::ApplyFile(t, file);
        target.setup.settingsFiles.push_back(std::filesystem::absolute(file).string());
    }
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
    RegisterTemplates(world);
    RegisterScenes(world);
    ui::InstallMatchScreen(world);
    SceneFader::Install(world);
    (options.installNetwork ? options.installNetwork : InstallEnetNetwork)(world);

    engine::GameObject& object = world.CreateObject("SetupUI");
    auto& security = object.AddComponent<SecurityManager>();
    auto& setup = object.AddComponent<SetupUI>();
    StartupObject target{security, setup};
    ApplySettings(world, target, options);
    if (options.bot)
        AddBot(world, setup, options);
    InstallAgents(world, setup);
    if (setup.sceneToLoad == SceneToLoad::Trainee && !options.externalTrainer)
        InstallTraineeTraining(world, setup);
    StartEmbeddedBackend(world, setup);
    AddBackendClient(object, setup);
    return target;
}
