#pragma once
// How the lobby starts and stops its game servers. The process starter runs this program (or
// serverExePath) as a child process; tests put a fake in its place. Whatever a starter reports reaches
// the lobby on its main loop.

#include "core/GameManager.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// What a game server is started with. The access key never goes on the command line, which every local
// user can read: the child finds it in the environment variable kAccessVariable.
struct GameServerLaunch {
    static constexpr const char* kAccessVariable = "PUZZLER_ACCESS";

    std::string program;  // empty: this program
    std::vector<std::string> settingsFiles;
    std::string dataDir;
    std::int32_t port = 0;
    Korvel::GameManager::Mode mode = Korvel::GameManager::Mode::NONE;
    std::int32_t players = 1;
    std::string accessKey;
    std::string fleet;  // where an allocating starter finds its game server

    // The arguments after the program: --settings FILE..., --data-dir DIR, --role Server, then -port P
    // -mode NAME -players N -access env:PUZZLER_ACCESS in that order.
    std::vector<std::string> Arguments() const;
};

// What happened to a game server, reported on the main loop. `pid` is the one Start returned.
struct GameServerEvents {
    std::function<void(int pid, const std::string& line)> output;  // a line of standard output
    std::function<void(int pid, const std::string& line)> error;   // a line of standard error
    std::function<void(int pid, const std::string& why)> dropped;  // output refused unread
    // The process has ended and is reaped: its port is free. `status` is its exit code, or 128 + signal.
    std::function<void(int pid, int status)> exited;
    // An allocating starter has its game server: players go to `address`, UDP `port`.
    std::function<void(int pid, const std::string& address, int port)> ready;
};

struct GameServerStartError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class GameServerStarter {
  public:
    // Longest line read from a game server, in bytes without its end: a report line is a few dozen.
    static constexpr std::size_t kMaxLineBytes = 4096;

    virtual ~GameServerStarter() = default;
    virtual void SetEvents(GameServerEvents events) = 0;
    // Returns the process id; throws GameServerStartError when nothing could be started.
    virtual int Start(const GameServerLaunch& launch) = 0;
    // SIGTERM now, SIGKILL once `graceSeconds` have passed without its end; the end is reported as ever.
    virtual void Stop(int pid, double graceSeconds) = 0;
    // Stops every game server and waits until each one is reaped; nothing is reported afterwards.
    virtual void StopAll(double graceSeconds) = 0;
    // Whether a UDP port can be bound on this machine now.
    virtual bool PortFree(int port) = 0;
    // An allocating starter finds each game server's address and port itself and reports them by
    // `ready` (or the start's failure by `exited`); the lobby then neither picks a port nor waits
    // lobbyStartWait. `pid` is then the starter's own id of the allocation.
    virtual bool Allocates() const { return false; }
};

// Makes the lobby's starter. Set in a World before its lobby starts to replace the process starter.
struct GameServerStarterFactory {
    std::function<std::unique_ptr<GameServerStarter>()> make;
};
