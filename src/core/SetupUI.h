#pragma once
// The start-up component, present once in every process: it holds every deployment setting, starts the
// networking layer in the process's role, loads the role's scene, answers connection requests and brings
// a client back to its menu host when its connection drops.

#include "backend/ContractAddresses.h"
#include "backend/PlayerData.h"
#include "core/GameManager.h"
#include "core/GameModes.h"
#include "core/LobbyConfiguration.h"
#include "core/Message.h"
#include "core/NetworkPort.h"
#include "core/SceneToLoad.h"

#include <engine/Component.h>
#include <engine/Event.h>
#include <engine/Log.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class SecurityManager;

// A start-up failure that the process reports in one line before it starts no server (exit status 2).
struct StartupError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Process exit statuses of the roles.
constexpr int kExitAccessRefused = 1;
constexpr int kExitStartupError = 2;
// A client that found no game session (the code of a bot without a result).
constexpr int kExitNoSession = 3;
// What a player is told when the lobby has no game server for him, or cannot be reached.
constexpr const char* kGameSessionUnavailable = "Game session unavailable";

// The most seats a match of any mode has.
constexpr int kMostSeats = Korvel::MostSeatsOfAnyMode();

// The four flags of the server roles' command line, as found.
struct GameFlags {
    std::optional<int> port;
    std::optional<int> players;
    std::optional<Korvel::GameManager::Mode> mode;
    std::optional<std::string> access;  // "env:NAME" already replaced by the variable's value

    // Scans the arguments one by one; the argument after a flag is its value. Throws StartupError for a
    // value that is not a port number, a seat count (1 to kMostSeats) or a mode, or a flag given last
    // without value.
    static GameFlags Parse(const std::vector<std::string>& args);
};

class SetupUI : public engine::Component {
  public:
    using Mode = Korvel::GameManager::Mode;
    using PlayersPerMatch = Korvel::GameManager::PlayersPerMatch;

    SetupUI();
    ~SetupUI() override;

    static SetupUI* Singleton();
    static SetupUI* SharedInstance() { return Singleton(); }

    // ------------ settings, in declaration order, by group ------------
    SecurityManager* securityManager = nullptr;

    // Scene Settings
    SceneToLoad sceneToLoad = SceneToLoad::Host;
    // Test Settings
    bool useTestServer = false;
    std::uint16_t testServerListenPort = 0;
    Mode mode = Mode::NORMAL;
    PlayersPerMatch playersPerMatch = PlayersPerMatch::DISABLED;
    // Server Settings
    std::uint16_t lobbyPort = 7777;
    std::uint16_t hostPort = 7776;
    std::uint16_t shopPort = 7775;
    std::int32_t gameTimeout = 10000;  // carried; nothing reads it
    std::string serverExePath;         // empty: this program
    std::string keyPath;               // prefix of the key file names
    bool useAgents = true;
    float maxPlayerDetectionTimeout = 10;          // seconds
    std::int32_t shopCacheRefreshTimeout = 30000;  // milliseconds
    float playerDetectionTimeout = 1;              // seconds
    // Oradel Settings
    std::string blockchain = "http://127.0.0.1:8545";
    std::string oradelUrl;  // empty: the back-end embedded in this process
    // The program that opens the back-end's pages: started with the address as its only argument.
    std::string browserCommand = "xdg-open";
    std::int32_t earliestTokenId = 10000;
    std::int32_t latestTokenId = 11056;  // carried; nothing reads it
    std::int32_t oradelTimeout = 120;    // seconds
    bool isShopServer = false;
    std::string shopCache;
    ContractAddresses contractAddresses;
    std::string clientAccessKey;
    std::string lobbyAccessKey;
    std::string serverAccessKey;
    std::string shopAccessKey;
    std::string oradelAccount;
    std::string oradelPrivateKey;
    std::vector<QueuePosition> queuePositions;
    // GLYX Settings
    bool enableGLYX = false;
    bool allowGLYXMode = false;
    // UI Settings
    bool cursorLock = false;
    Korvel::GameManager::InputDeviceType inputDeviceType = Korvel::GameManager::InputDeviceType::Desktop;
    // Player Settings
    std::string address;
    std::string dataFile;         // empty: "gamedata.json" in the persistent data folder
    std::int32_t gameCycles = 5;  // carried; nothing reads it
    std::int32_t prefabLimit = 12;
    std::string canvasDescription;  // carried; nothing reads it
    std::string canvasText;         // carried; nothing reads it
    std::string notificationText;
    // Score Settings
    bool displayScore = true;
    bool enabledScoring = true;
    Korvel::GameManager::GameStates gameState = Korvel::GameManager::GameStates::Initialized;
    // Training Settings
    Korvel::GameManager::TrainingMode trainingMode = Korvel::GameManager::TrainingMode::DISABLED;
    Korvel::GameManager::TrainingPuzzlePieces trainingPuzzlePiece =
        Korvel::GameManager::TrainingPuzzlePieces::DISABLED;
    // The agents' policy model, under the data folder (or an absolute path); empty plays the heuristic.
    std::string agentModel = "agents/puzzler.pt";
    // The Trainee role's own training: the model it writes (under the persistent data folder, or an
    // absolute path; empty trains nothing), the decisions it trains for before it writes and quits (0:
    // until it is stopped, when it writes), and how often it writes on the way (0: only at the end).
    std::string traineeOut = "trainee/puzzler.pt";
    std::int32_t traineeSteps = 0;
    std::int32_t traineeCheckpointSteps = 50000;
    // Network Settings: where the transport listens and connects. The local host listens on loopback
    // only, so a player's machine is not open to its network unless the player sets otherwise.
    std::string serverAddress = "127.0.0.1";
    std::string serverListenAddress = "0.0.0.0";
    std::string hostListenAddress = "127.0.0.1";
    // Clients a game server, lobby or shop server accepts at once (a local host keeps the transport's own
    // small limit).
    std::int32_t maxConnections = 1024;
    static constexpr std::int32_t kMostConnections = 4095;  // ENet numbers its peers in 12 bits
    // Seconds a client tries to reach its server before it gives up, and seconds of silence after which
    // either side closes a connection (a server killed without goodbye is noticed after this long).
    float connectTimeout = 5;
    float peerTimeout = 10;
    // Server RPCs a connected client may send a second on average, in bursts of five seconds' worth; a
    // client that goes on far over it is disconnected. A level start announces every board and piece.
    std::int32_t clientRpcBudget = 200;
    // Lobby Settings: the game servers a lobby offers, the ports it gives those of port 0, and its waits.
    std::vector<LobbyConfiguration> lobbyConfigurations = LobbyConfiguration::Defaults();
    std::string lobbyPortRange = "7800-7899";  // FIRST-LAST, inclusive
    float lobbyStartWait = 5;                  // seconds from a game server's start to its first player
    float lobbyExpiryInterval = 300;           // seconds between two looks for expired game servers
    float maxDuration = 60;                    // minutes after which a running game server is closed
    float lobbyStopGrace = 5;                  // seconds from SIGTERM to SIGKILL of a game server
    float lobbyReconnectWait = 1;              // seconds a client waits between its lobby and its server
    float lobbyArrivalTimeout = 30;     // seconds a seat waits for the player sent to it to reach the server
    std::uint16_t lobbyStatusPort = 0;  // 127.0.0.1 port of GET /status; 0: none
    // How the lobby gets its game servers: "process" starts child processes, "agones" allocates them
    // from the fleet each configuration names, through the cluster's API.
    std::string lobbyStarter = "process";
    std::string agonesApiUrl = "https://kubernetes.default.svc";  // http only to a loopback address
    std::string agonesTokenFile = "/var/run/secrets/kubernetes.io/serviceaccount/token";
    std::string agonesCaFile = "/var/run/secrets/kubernetes.io/serviceaccount/ca.crt";
    std::string agonesNamespace = "default";
    float agonesPollInterval = 2;  // seconds between two looks at the allocated game servers
    // A game server in the cluster: tells the local Agones SDK server it is ready, healthy, done.
    bool agonesSdk = false;

    // Operators lower the log filter on the command line; start-up keeps it at errors only otherwise.
    std::optional<engine::log::Level> logLevelOverride;
    // A Host that plays a solo match of this mode as soon as it starts (a bot's host), instead of
    // waiting for the menu to choose one.
    std::optional<Mode> soloMode;
    // A client whose connection drops goes back to its local menu host. A bot's process leaves instead:
    // it has no menu, and a menu host would take the host port from the next bot on the machine.
    bool returnToMenuOnDisconnect = true;
    // The settings files applied over the defaults, in order: a lobby hands them to its game servers.
    std::vector<std::string> settingsFiles;

    // ------------ operations ------------
    // Puzzle pieces per player for playersPerMatch: 2 gives 25, 3 gives 16, 4 gives 12, 5 gives 9, else 48.
    std::int32_t serverPvP() const;

    bool StartHost(bool loadScene, SceneToLoad scene);
    // A mode with a set-up that the local host plays (no lobby, no game server).
    static bool IsLocalMode(Mode mode);
    void StartServer();
    bool StartClient(Mode mode);
    // Connects to the server at `port` of serverAddress with the payload of `mode`.
    bool StartClient(Mode mode, std::uint16_t port);
    // The same, to a game server at `host` instead of serverAddress.
    bool StartClient(Mode mode, const std::string& host, std::uint16_t port);
    // The lobby sent this client to the game server at `port`: once the lobby connection has ended,
    // connect there with the payload the lobby had.
    void StartGameClient(std::uint16_t port);
    // The same, to a game server at `host` (one the lobby allocated elsewhere).
    void StartGameClient(const std::string& host, std::uint16_t port);
    // No game session for this client: once the connection has ended, back to the menu host with the
    // notification (a bot, which has no menu, leaves with kExitNoSession).
    void ReturnToMenu(const std::string& notification);
    void StartLobby();
    void StartShopServer();
    void StartShopper();
    void LoadScene(SceneToLoad scene);

    engine::Task<> InitializeGameMode(Mode mode);
    void WaitForHost(float wait);

    // The local player-data record: a new one when the file does not exist. Throws when it cannot be read.
    PlayerData GetPlayerData() const;
    std::string PlayerDataPath() const;

    void AddQueuePosition(const QueuePosition& queuePosition);

    // Connection handlers, registered with the networking layer at start.
    virtual void ApprovalCheck(const ApprovalRequest& request, std::function<void(ApprovalResponse)> respond);
    virtual void onClientConnected(std::uint64_t clientId);
    virtual void onClientDisconnect(std::uint64_t clientId);
    // A game server reports each client that leaves to its lobby: one Message line (action DISCONNECT,
    // scene "Server", the client's lobby id, else its own id).
    void ReportDisconnect(std::uint64_t clientId);
    // ... and each player a lobby sent that has arrived: action CONNECT, scene "Server", his lobby id. A
    // lobby frees the seat of a player who never arrives (lobbyArrivalTimeout).
    void ReportArrival(std::uint64_t lobbyClientId);
    // Where the report lines go. Unset: standard output, which carries nothing else, flushed per line.
    std::function<void(const std::string&)> reportLine;

    // The networking layer this process uses: the World's.
    NetworkPort& network() const;

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

    // Reads the key file keyPath + name into the setting; a missing file leaves it as it is (false).
    // Throws StartupError for a file that cannot be read or decrypted.
    bool ReadKeyFile(const std::string& name, std::string& setting);

  private:
    // One report line for the lobby, to reportLine or standard output.
    void WriteReport(MessageAction action, std::uint64_t clientId);
    // Why a connection payload is refused (empty: admitted); the address comes back in lower case.
    std::string RefusalOf(Message& payload) const;
    bool AccessGranted(const Message& payload) const;
    // The one start-up check of a server role's -access: empty when it opens the role, else why not.
    std::string AccessRefusal(const std::string& keyFile, bool keyFileFound, const std::string& key,
                              const std::string& setting) const;
    // A server role needs a client key: with none it would refuse every client.
    bool RequireClientKey(const std::string& role);
    void LogReady(const std::string& role);
    // The start of the Host, Menu and Trainee roles; throws StartupError when the host port is taken.
    void StartLocalHost(SceneToLoad scene);
    // Quits because the -access value does not open the role; says why on standard error.
    void QuitForAccess(const std::string& role, const std::string& why);
    void ReportStartupError(const std::string& message);
    engine::Task<> WaitForHostRoutine(float wait);
    // Waits until the networking layer has stopped listening and finished shutting down.
    engine::Task<> WaitForNetworkEnd();
    engine::Task<> GameClientRoutine(std::string host, std::uint16_t port);
    engine::Task<> ReturnToMenuRoutine(std::string notification);
    void OnFocus(bool focused);

    engine::Subscription focusSubscription_;
    bool approvedByServer_ = false;  // client: the server admitted this connection
    Mode clientMode_ = Mode::NONE;   // client: the mode of its payload
};
