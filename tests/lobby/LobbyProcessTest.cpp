// A real lobby and real bots over ENet on loopback, as operators run them: the lobby starts a game server
// process for the bots of a configuration, sends them there and stops it when they have left; a full
// configuration, a killed server, a server program that prints junk and the lobby's own end. What
// GET /status says agrees with the lobby's children in /proc throughout.

#include "support/ChildProcess.h"
#include "support/FreePort.h"
#include "support/TempDir.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <csignal>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using testing_support::ChildProcess;
using testing_support::RunProgram;
using namespace std::chrono_literals;
using json = nlohmann::json;

// The path is a macro from the build. This one program plays the lobby, the bots and the game
// servers, told apart by --role, and also encrypts the key files.
const std::string kPuzzler = PUZZLER_EXECUTABLE;
constexpr const char* kClientKey = "lobby-process-client-key";
constexpr const char* kServerKey = "lobby-process-server-key";
constexpr const char* kLobbyKey = "lobby-process-lobby-key";
constexpr int kPortsInRange = 10;
// Real time, shared by both bots of the match; the virtual clock of the manager tests does not
// exist here.
constexpr auto kMatchBound = 180s;
constexpr const char* kUnavailable = "Game session unavailable";
// What a bot logs once its game server's scene is up.
constexpr const char* kOnGameServer = "spawn scene: Server";

// The processes whose parent is `pid`, from /proc.
std::set<int> ChildrenOf(int pid) {
    std::set<int> out;
    DIR* d = ::opendir("/proc");
    // If /proc cannot be opened the loop does not run and the set stays empty.
    while (dirent* e = d ? ::readdir(d) : nullptr) {
        // Only the entries of /proc that begin with a digit are processes.
        if (e->d_name[0] < '0' || e->d_name[0] > '9')
            continue;
        // A process may end between the listing and this read. The text is then empty, no ")" is
        // found and the entry is skipped.
        std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // pid (comm) state ppid ...: the command may hold blanks and parentheses, so read after the last ")".
        const auto close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        int ppid = 0;
        // From "123 (a (b) c) S 77 ..." the scan reads what follows the last parenthesis, state S
        // and parent 77. Zombies are left out, since a server that has ended but is not yet reaped
        // is no longer running.
        if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == pid &&
            state != 'Z')
            out.insert(std::stoi(e->d_name));
    }
    if (d)
        ::closedir(d);
    return out;
}

// Gone, or a zombie that nothing of ours will reap.
bool Ended(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return text.empty() || (close != std::string::npos && text.size() > close + 2 && text[close + 2] == 'Z');
}

// Polls every 50 ms and asks once more after the limit, so the condition is tried at least once
// and a change during the last sleep still counts. The time done() itself takes comes on top of
// the limit.
template <class F>
bool Eventually(F&& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return done();
}

// Each test calls Prepare, then StartLobby, then Bot: Prepare picks the ports and writes the
// settings file that the other two hand to their processes.
class LobbyProcesses : public ::testing::Test {
  protected:
    std::filesystem::path dir;
    int lobbyPort = 0, statusPort = 0, firstPort = 0;
    std::unique_ptr<ChildProcess> lobby;
    // Held by pointer, so the references that Bot returned earlier stay valid when the vector
    // grows.
    std::vector<std::unique_ptr<ChildProcess>> bots;

    void Prepare(const std::string& name, const std::string& serverExePath = "") {
        dir = testing_support::FreshTempDir(name);
        // The server and lobby keys are not in the settings: each is encrypted by the program
        // under test and stored in a file named after its role, in the directory that keyPath
        // names. Only the client key stands there in plain text.
        for (auto [file, key] : {std::pair{"server", kServerKey}, {"lobby", kLobbyKey}}) {
            auto protectedKey = RunProgram(kPuzzler, {"protect", "encrypt"}, key);
            ASSERT_EQ(protectedKey.status, 0) << protectedKey.err;
            std::ofstream(dir / file) << protectedKey.out;
        }
        // ENet runs over UDP and the status page over HTTP, hence a datagram socket for the lobby
        // and game ports and a stream socket for the status port.
        lobbyPort = testing_support::FreeLoopbackPort(SOCK_DGRAM);
        statusPort = testing_support::FreeLoopbackPort(SOCK_STREAM);
        firstPort = testing_support::FreeLoopbackPort(SOCK_DGRAM);
        // The range includes both ends, so with ten ports starting at 40000 it reads
        // "40000-40009". The single configuration takes two players, which is what lets a third
        // bot find it full.
        json settings = {{"clientAccessKey", kClientKey},
                         {"keyPath", dir.string() + "/"},
                         {"serverListenAddress", "127.0.0.1"},
                         {"serverAddress", "127.0.0.1"},
                         {"lobbyPort", lobbyPort},
                         {"lobbyStatusPort", statusPort},
                         {"lobbyPortRange",
                          std::to_string(firstPort) + "-" + std::to_string(firstPort + kPortsInRange - 1)},
                         {"lobbyStartWait", 3},
                         {"lobbyStopGrace", 3},
                         {"serverExePath", serverExePath},
                         {"lobbyConfigurations",
                          json::array({{{"mode", "BATTLE"}, {"PvP", 2}, {"maxPlayersPerServer", 2}}})}};
        std::ofstream(dir / "settings.json") << settings.dump(2);
    }
    // Waits for the log line about the status page, so that a test may query Status() and start
    // bots straight after. The log level is set because the tests read the lobby's progress from
    // its info messages.
    void StartLobby(std::vector<std::string> env = {}) {
        lobby = std::make_unique<ChildProcess>(
            kPuzzler,
            std::vector<std::string>{"--settings", (dir / "settings.json").string(), "--data-dir",
                                     (dir / "lobby-data").string(), "--log-level", "info", "--role", "Lobby",
                                     "-access", kLobbyKey},
            std::move(env));
        ASSERT_TRUE(lobby->WaitForOutput("Lobby status: GET", 20s)) << lobby->Stderr();
    }
    // The number is taken before the new bot is added, so the first gets bot-0 and the second
    // bot-1; separate data directories keep bots that run at the same time from sharing files. All
    // of them ask for BATTLE.
    ChildProcess& Bot(const std::string& reaction) {
        const std::string data = (dir / ("bot-" + std::to_string(bots.size()))).string();
        bots.push_back(std::make_unique<ChildProcess>(
            kPuzzler, std::vector<std::string>{"--settings", (dir / "settings.json").string(), "--data-dir",
                                               data, "--role", "Client", "--headless", "--bot",
                                               "--bot-reaction", reaction, "-mode", "BATTLE"}));
        return *bots.back();
    }
    // Opens a new connection for each call, so a poll through Eventually sees a new answer each
    // time.
    json Status() const {
        httplib::Client client("127.0.0.1", statusPort);
        client.set_connection_timeout(2);
        auto res = client.Get("/status");
        if (!res || res->status != 200)
            return json();
        return json::parse(res->body, nullptr, false);
    }
    // The servers of /status that have a process, by pid.
    std::set<int> StatusPids() const {
        std::set<int> pids;
        for (const json& s : Status().value("servers", json::array())) {
            if (s.value("pid", 0) != 0)
                pids.insert(s["pid"].get<int>());
        }
        return pids;
    }
    // /status and /proc name the same game servers (the snapshot is a moment behind at most).
    void ExpectStatusAgreesWithPs() {
        EXPECT_TRUE(Eventually([&] { return StatusPids() == ChildrenOf(lobby->pid()); }, 2s))
            << "status " << Status().dump() << "\nlobby:\n"
            << lobby->Stderr();
    }
    std::string LobbyLog() { return lobby->Stderr(); }
    // The pid of the game server the lobby last reported started, and its port.
    std::pair<int, int> LastStart() {
        static const std::regex started(R"(started a game server: mode BATTLE port (\d+) \(pid (\d+)\))");
        std::pair<int, int> last{0, 0};
        const std::string log = LobbyLog();
        for (auto it = std::sregex_iterator(log.begin(), log.end(), started); it != std::sregex_iterator();
             ++it)
            last = {std::stoi((*it)[2]), std::stoi((*it)[1])};
        return last;
    }
};

TEST_F(LobbyProcesses, TwoBotsShareOneGameServerFinishTheirBattleAndTheServerIsStoppedWhenTheyLeave) {
    ASSERT_NO_FATAL_FAILURE(Prepare("lobby-match"));
    ASSERT_NO_FATAL_FAILURE(StartLobby());
    ExpectStatusAgreesWithPs();
    // The reaction times lie far apart, 0.1 against 2, so that the winner can be foretold and the
    // test can expect "You Win" from quick.
    ChildProcess& quick = Bot("0.1");
    ChildProcess& slow = Bot("2");
    ASSERT_TRUE(quick.WaitForOutput(kOnGameServer, 30s) && slow.WaitForOutput(kOnGameServer, 30s))
        << LobbyLog();
    auto [pid, port] = LastStart();
    EXPECT_EQ(port, firstPort);
    ExpectStatusAgreesWithPs();
    EXPECT_TRUE(Eventually([&] { return Status()["servers"][0]["state"] == "full"; }, 2s)) << Status().dump();
    // A third bot finds the configuration full.
    ChildProcess& third = Bot("1");
    // A bot that gets no session ends by itself with status 3, while one that has finished its
    // battle ends with 0.
    EXPECT_EQ(third.Wait(30s), 3) << third.Stderr();
    EXPECT_NE(third.Stderr().find(kUnavailable), std::string::npos) << third.Stderr();

    // Taken before the first wait so that both bots share one bound. If quick's result takes 100
    // s, slow has 80 s left; the minimum of one second still lets a result that is already printed
    // be found.
    const auto deadline = std::chrono::steady_clock::now() + kMatchBound;
    EXPECT_TRUE(quick.WaitForOutput("bot result: \"Game Over\" \"You Win :)\"", kMatchBound))
        << quick.Stderr();
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    EXPECT_TRUE(slow.WaitForOutput("bot result: \"Game Over\"", std::max(left, 1000ms))) << slow.Stderr();
    EXPECT_EQ(quick.Wait(10s), 0);
    EXPECT_EQ(slow.Wait(10s), 0);
    // The order matters: first the lobby decides to stop the server, because both bots have left,
    // then it reports that the process has ended. Only after that can the pid be gone and all ten
    // ports be free.
    ASSERT_TRUE(lobby->WaitForOutput("Shutdown: " + std::to_string(pid), 20s)) << LobbyLog();
    ASSERT_TRUE(lobby->WaitForOutput("has stopped", 10s)) << LobbyLog();
    EXPECT_TRUE(Ended(pid));
    ExpectStatusAgreesWithPs();
    EXPECT_TRUE(Eventually([&] { return Status()["servers"][0]["state"] == "idle"; }, 2s)) << Status().dump();
    EXPECT_EQ(Status()["freePorts"], kPortsInRange);
    lobby->Signal(SIGTERM);
    EXPECT_EQ(lobby->Wait(15s), 0);
}

TEST_F(LobbyProcesses, AKilledServerIsNoticedAtOnceTheNextBotGetsAFreshOneAndJunkOutputChangesNothing) {
    // The game server through a wrapper that prints what no game server would.
    const std::filesystem::path wrapper = testing_support::FreshTempDir("lobby-wrapper") / "server-wrapper";
    // exec replaces the shell by the game server under the same pid, so the pid the lobby logs is
    // the server's own and the SIGKILL below hits it and not a waiting shell. "$@" passes the
    // lobby's arguments on unchanged.
    std::ofstream(wrapper) << "#!/bin/sh\n"
                              "echo 'this is no report'\n"
                              "echo '{\"clientId\":\"x\"}'\n"
                              "echo 'a complaint' >&2\n"
                              "exec "
                           << kPuzzler << " \"$@\"\n";
    std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
    ASSERT_NO_FATAL_FAILURE(Prepare("lobby-kill", wrapper.string()));
    ASSERT_NO_FATAL_FAILURE(StartLobby());
    ChildProcess& first = Bot("2");
    ASSERT_TRUE(first.WaitForOutput(kOnGameServer, 30s)) << LobbyLog();
    auto [pid, port] = LastStart();
    ASSERT_NE(pid, 0);
    ExpectStatusAgreesWithPs();
    // The two outputs are treated differently: a line on stdout is taken for a report and dropped
    // when it is none, while a line on stderr is copied into the lobby's log behind the server's
    // port.
    EXPECT_NE(LobbyLog().find("dropped a line of the game server on port " + std::to_string(port)),
              std::string::npos);
    EXPECT_NE(LobbyLog().find("game server port " + std::to_string(port) + ": a complaint"),
              std::string::npos);

    ::kill(pid, SIGKILL);
    const auto killedAt = std::chrono::steady_clock::now();
    // 137 is 128 plus 9, the number of SIGKILL.
    ASSERT_TRUE(lobby->WaitForOutput("ended with status 137", 5s)) << LobbyLog();
    EXPECT_LT(std::chrono::steady_clock::now() - killedAt, 2s) << "noticed at once, not after a time-out";
    ExpectStatusAgreesWithPs();
    EXPECT_TRUE(Eventually([&] { return Status()["servers"][0]["state"] == "idle"; }, 2s)) << Status().dump();

    ChildProcess& next = Bot("2");
    ASSERT_TRUE(next.WaitForOutput(kOnGameServer, 30s)) << next.Stderr() << LobbyLog();
    auto [freshPid, freshPort] = LastStart();
    // A new pid on the old port shows that a second process was started and that the first one's
    // port was given back.
    EXPECT_NE(freshPid, pid);
    EXPECT_EQ(freshPort, port) << "the port of the killed server, free again";
    ExpectStatusAgreesWithPs();

    // The lobby's end is its servers' end.
    lobby->Signal(SIGTERM);
    EXPECT_EQ(lobby->Wait(15s), 0) << LobbyLog();
    // The lobby has exited, so its children can no longer be listed and the server is looked up by
    // its pid.
    EXPECT_TRUE(Eventually([&] { return Ended(freshPid); }, 5s));
}

TEST_F(LobbyProcesses, ALobbyKilledWithSigkillLeavesNoGameServer) {
    ASSERT_NO_FATAL_FAILURE(Prepare("lobby-sigkill"));
    ASSERT_NO_FATAL_FAILURE(StartLobby());
    ChildProcess& bot = Bot("2");
    // Waits for the start only, not for the bot to reach the server, so the lobby may be killed
    // while the server is still starting.
    ASSERT_TRUE(lobby->WaitForOutput("started a game server", 30s)) << LobbyLog();
    const int pid = LastStart().first;
    ASSERT_NE(pid, 0);
    // Makes sure the pid from the log is a live child first; otherwise its absence after the kill
    // would prove nothing.
    ASSERT_TRUE(Eventually([&] { return ChildrenOf(lobby->pid()).count(pid) == 1; }, 2s));
    // SIGKILL cannot be caught, so the lobby has no chance to stop its server as it does on
    // SIGTERM. The server has to end without its help.
    lobby->Signal(SIGKILL);
    EXPECT_TRUE(Eventually([&] { return Ended(pid); }, 10s)) << "the server follows its lobby";
    bot.Signal(SIGTERM);
}

// A service manager's notification socket, as systemd gives a Type=notify service.
struct NotifySocket {
    int fd = -1;
    std::string path;
    explicit NotifySocket(const std::filesystem::path& where) : path(where.string()) {
        fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        // sun_path is a small fixed array, and snprintf cuts a longer path short, so the temporary
        // directory's path has to stay short enough to fit.
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        // Zero seconds and 100000 microseconds: recv gives up after 0.1 s, so Read gets back to
        // its clock when nothing arrives.
        timeval t{0, 100000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    }
    ~NotifySocket() { ::close(fd); }
    // Every datagram received within the time, joined.
    std::string Read(std::chrono::milliseconds limit) {
        std::string all;
        const auto end = std::chrono::steady_clock::now() + limit;
        char buf[4096];
        while (std::chrono::steady_clock::now() < end) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n > 0)
                all.append(buf, static_cast<std::size_t>(n)).append("\n");
        }
        return all;
    }
};

TEST_F(LobbyProcesses, ALobbyTellsItsServiceManagerWhenItServesAndWhenItStops) {
    ASSERT_NO_FATAL_FAILURE(Prepare("lobby-notify"));
    // Bound before the lobby starts, since a notification sent to a path where no socket exists
    // yet would be lost.
    NotifySocket manager(dir / "notify");
    ASSERT_NO_FATAL_FAILURE(StartLobby({"NOTIFY_SOCKET=" + manager.path}));
    EXPECT_NE(manager.Read(1s).find("READY=1"), std::string::npos);
    lobby->Signal(SIGTERM);
    EXPECT_EQ(lobby->Wait(15s), 0);
    // Read only after the lobby has exited: its datagram waits in the socket's queue, so a short
    // time is enough.
    EXPECT_NE(manager.Read(300ms).find("STOPPING=1"), std::string::npos);
}

}  // namespace
