// The puzzler executable as operators run it: role start-up, exit statuses, and the protect command
// against the standard tools.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include "support/TempDir.h"

#include "support/ChildProcess.h"
#include "support/FreePort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

namespace {

using testing_support::ChildProcess;
using testing_support::RunProgram;
using namespace std::chrono_literals;

// The build supplies this path, so the tests start the built program as a separate process and
// judge it by its exit status, its two output streams and the messages it logs.
const std::string kPuzzler = PUZZLER_EXECUTABLE;
// Gives two lower-case digits a byte, high half first, so "k?" becomes 6b3f. This is the form that
// openssl takes after -K and -iv.
std::string Hex(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The unsigned type matters: a byte such as 0xc3 must give the indices 12 and 3. As a signed
    // char it would be negative, and the shift would index outside the digits.
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}
// The shipped default key and IV, as hex for openssl.
nlohmann::json ShippedSettings() {
    // Reads the copy in the source tree, which is independent of the data folder a test hands to
    // the program. If the file is missing, the parse throws.
    std::ifstream in(std::string(PUZZLER_SOURCE_DIR) + "/data/settings/default.json");
    return nlohmann::json::parse(in);
}
// This constant and the next are computed before main runs, so a settings file that is missing or
// lacks one of the two strings ends the test program before its first test. AES-256-CBC takes a
// key of 32 bytes and an IV of 16, which makes 64 and 32 hex digits here.
const std::string kKeyHex = Hex(ShippedSettings()["securityKey"].get<std::string>());
const std::string kIvHex = Hex(ShippedSettings()["securityIv"].get<std::string>());

// Runs the command through the system shell and returns its standard output, with a trailing
// newline if there is one. The exit status is dropped, so a failing tool shows up in the caller's
// comparison of the text.
std::string Shell(const std::string& command) {
    FILE* p = ::popen(command.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    // Appending by count keeps zero bytes, which matters where a tool writes binary data. A count
    // of zero means end of output.
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    ::pclose(p);
    return out;
}

// True when nothing listens on the UDP port (of any local address).
bool UdpPortIsFree(int port) {
    // Tries to take the port itself on the wildcard address, without address reuse, so a holder on
    // one local address is enough to make the bind fail. The socket is closed again at once: the
    // answer describes this moment and reserves nothing.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

// Holds a UDP port on loopback for as long as it lives, as another program would.
class HeldUdpPort {
  public:
    // The port is left at zero in the address, so the system picks a free one, and getsockname
    // then tells which. Tests can therefore hold a port without agreeing on a number beforehand.
    HeldUdpPort() : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // An in-out argument: it must hold the size of the buffer before getsockname is called.
        socklen_t length = sizeof address;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        // The address carries the port in network byte order, while the settings and the expected
        // messages need the plain number.
        port_ = ntohs(address.sin_port);
    }
    // Closing the socket gives the port up, so the object has to outlive the programs that are
    // meant to find the port taken.
    ~HeldUdpPort() { ::close(fd_); }
    std::string port() const { return std::to_string(port_); }

  private:
    int fd_;
    int port_ = 0;
};

// Googletest builds a new fixture object for each test, so a key file or folder written by one
// test is set up again by the next one that needs it.
class Executable : public ::testing::Test {
  protected:
    // Serves both as the data folder of the program and as its key folder. It is set during
    // construction, before a derived SetUp runs.
    std::filesystem::path dir = testing_support::FreshTempDir("puzzler-exe");
    // The options come first so that a test can append its own. A later keyPath takes the place of
    // this one, which the key file cases rely on. The trailing slash is needed because the program
    // joins the file name directly to the setting.
    std::vector<std::string> Base() {
        return {"--data-dir", dir.string(), "--set", "keyPath=" + dir.string() + "/"};
    }
    // Lets the program encrypt the key, fed through standard input, so the file holds just what
    // the server decrypts at start-up. A file named "server" is the one the Server role looks for.
    void WriteKeyFile(const std::string& name, const std::string& key) {
        auto r = RunProgram(kPuzzler, {"protect", "encrypt"}, key);
        ASSERT_EQ(r.status, 0) << r.err;
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before the next program starts.
        std::ofstream(dir / name) << r.out;
    }
};

// Both halves use the same key file and differ in what -access carries, so the refusal in the
// first half comes from the key and not from the folder or the other options.
TEST_F(Executable, AGameServerWithAWrongKeyQuitsAtOnceAndWithTheRightKeyRunsUntilInterrupted) {
    WriteKeyFile("server", "right-key");
    auto args = Base();
    args.insert(args.end(), {"--set", "clientAccessKey=ck", "--role", "Server", "-port", "7001", "-mode",
                             "BATTLE", "-access", "WRONG"});
    auto refused = RunProgram(kPuzzler, args, "", {}, 10s);
    EXPECT_EQ(refused.status, 1);
    // The operator is told which option to look at; the status alone would not say so.
    EXPECT_NE(refused.err.find("-access"), std::string::npos) << refused.err;

    args = Base();
    // Without -port the server takes a free port, so the test never collides with anything on the
    // machine, and names it in its ready line.
    args.insert(args.end(), {"--set", "clientAccessKey=ck", "--log-level", "info", "--role", "Server",
                             "-mode", "BATTLE", "-access", "env:PUZZLER_TEST_KEY"});
    // The key travels in the child's environment, and the command line carries just the name of
    // the variable after "env:".
    ChildProcess server(kPuzzler, args, {"PUZZLER_TEST_KEY=right-key"});
    const std::string ready = "Server ready: listening on 0.0.0.0 UDP port ";
    ASSERT_TRUE(server.WaitForOutput(ready, 10s)) << server.Stderr();
    const std::string log = server.Stderr();
    // For a line ending in "UDP port 40123, mode BATTLE, ..." this leaves "40123, mode BATTLE,
    // ..." and whatever was logged after it; the next step cuts at the newline. The search cannot
    // miss, because the wait above has already seen the text.
    std::string line = log.substr(log.find(ready) + ready.size());
    line = line.substr(0, line.find('\n'));
    // Conversion stops at the comma, so "40123, mode" gives 40123. Text without leading digits
    // gives 0, which the next check rejects.
    const int port = std::atoi(line.c_str());
    EXPECT_GT(port, 0) << log;
    // Putting the parsed number back in front compares the whole rest of the line, so an extra or
    // missing word fails too.
    EXPECT_EQ(line, std::to_string(port) + ", mode BATTLE, 2 players per match, agents fill empty seats")
        << "without -players a match seats what the mode seats";
    // This has to come before the interrupt, while the server still holds its port.
    EXPECT_FALSE(UdpPortIsFree(port)) << "the port named is the one it listens on";
    server.Signal(SIGINT);
    // An interrupt is the ordinary way to end a server, hence status 0.
    EXPECT_EQ(server.Wait(10s), 0);
}

// Plays one connection from start to finish: the server comes up, a client joins and is
// interrupted, and the server reports the departure. Each step waits for the server's own output,
// because the two processes run at their own pace.
TEST_F(Executable, AGameServerReportsEachLeavingClientAsOneLineOnStandardOutput) {
    WriteKeyFile("server", "right-key");
    // Chosen beforehand, unlike in the test above, because the client must be given the same
    // number. SOCK_DGRAM asks for a port that is free for UDP.
    const std::string port = std::to_string(testing_support::FreeLoopbackPort(SOCK_DGRAM));
    // Passed to both processes as the same setting: a client with another key would be refused and
    // would not join.
    const std::string clientKey = "clientAccessKey=client-key";
    auto args = Base();
    args.insert(args.end(), {"--set", clientKey, "--set", "serverListenAddress=127.0.0.1", "--log-level",
                             "info", "--role", "Server", "-port", port, "-players", "2", "-mode", "BATTLE",
                             "-access", "env:PUZZLER_TEST_KEY"});
    ChildProcess server(kPuzzler, args, {"PUZZLER_TEST_KEY=right-key"});
    ASSERT_TRUE(server.WaitForOutput("Server has been loaded", 10s)) << server.Stderr();

    // The client gets a data folder of its own, so the two running processes do not write into
    // one.
    const auto clientDir = dir / "client";
    std::filesystem::create_directories(clientDir);
    ChildProcess client(kPuzzler, {"--data-dir", clientDir.string(), "--set", "useTestServer=true", "--set",
                                   "testServerListenPort=" + port, "--set", clientKey, "--set", "mode=BATTLE",
                                   "--role", "Client", "--headless"});
    // Without this wait the interrupt could reach the client before it had connected, and there
    // would be no departure to report.
    ASSERT_TRUE(server.WaitForOutput("Server received connection from", 10s)) << server.Stderr();
    client.Signal(SIGINT);
    // Checks that the client ends in time; its status is not the subject here.
    EXPECT_TRUE(client.Wait(10s).has_value());
    // Standard output is read just below, so the report must have arrived first.
    ASSERT_TRUE(server.WaitForOutput("\"action\":0", 10s)) << server.Stderr();

    std::istringstream out(server.Stdout());
    std::vector<std::string> lines;
    // getline drops the newline and yields no empty last entry, so one report line gives exactly
    // one element.
    for (std::string line; std::getline(out, line);)
        lines.push_back(line);
    // Fatal, because the next statement reads the first element. It also catches log text that
    // strays onto standard output.
    ASSERT_EQ(lines.size(), 1u) << "standard output carries the report lines only:\n" << server.Stdout();
    const auto report = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(report["action"], 0) << "DISCONNECT";
    EXPECT_EQ(report["scene"], "Server");
    EXPECT_EQ(report["clientId"], 1) << "the first client, which came without a lobby id";
    EXPECT_NE(server.Stderr().find("1 has disconnected"), std::string::npos)
        << "the log is on standard error";
    server.Signal(SIGINT);
    EXPECT_EQ(server.Wait(10s), 0);
}

TEST_F(Executable, StartupErrorsAreOnePlainLineAndStatusTwo) {
    // Every row spoils one thing: a port that is no number, an unknown mode, an option without its
    // value, an unknown role, a numeric setting given as a word, and --bot on a role that takes no
    // bot.
    const std::vector<std::vector<std::string>> cases = {
        {"--role", "Server", "-port", "x"}, {"--role", "Server", "-mode", "NOT_A_MODE"},
        {"--role", "Server", "-players"},   {"--role", "Nowhere"},
        {"--set", "lobbyPort=huge"},        {"--role", "Server", "--bot"},
    };
    for (auto& c : cases) {
        auto args = Base();
        args.insert(args.end(), c.begin(), c.end());
        auto r = RunProgram(kPuzzler, args, "", {}, 10s);
        // The last argument labels the row in a failure message, for example "x" for the port row.
        EXPECT_EQ(r.status, 2) << c.back();
        // Counting newlines demands exactly one finished line, so a usage text or a second message
        // would fail the row.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

// Checks both directions, since two faults that cancel each other out would go unnoticed if the
// program just read back its own output.
TEST_F(Executable, ProtectSpeaksTheSameAesAndGzipAsTheStandardTools) {
    const std::string text = "access-key for the lobby";
    auto ours = RunProgram(kPuzzler, {"protect", "encrypt"}, text);
    ASSERT_EQ(ours.status, 0);
    std::ofstream(dir / "plain") << text;
    // With -A openssl writes its base64 without line breaks. The text comes from a file, which
    // spares it from shell quoting.
    std::string theirs = Shell("openssl enc -aes-256-cbc -K " + kKeyHex + " -iv " + kIvHex +
                               " -base64 -A < '" + (dir / "plain").string() + "'");
    // Key and IV are fixed, so the same text gives the same bytes and the results can be compared
    // directly. The cut removes trailing newlines: in "abc=\n" the last other character is at
    // index 3, so four characters remain. Empty output gives npos + 1, which wraps to 0, and stays
    // empty.
    EXPECT_EQ(ours.out, theirs.substr(0, theirs.find_last_not_of("\n") + 1));
    EXPECT_EQ(RunProgram(kPuzzler, {"protect", "decrypt"}, theirs).out, text);

    // Compressed bytes are not compared, because two gzip writers may differ in header and
    // compression and both be right. Instead each side unpacks what the other packed.
    auto packed = RunProgram(kPuzzler, {"protect", "compress"}, text);
    std::ofstream(dir / "packed.b64") << packed.out;
    EXPECT_EQ(Shell("base64 -d '" + (dir / "packed.b64").string() + "' | gzip -dc"), text);
    // The option -w0 keeps the base64 on one line, where the tool would otherwise wrap it.
    std::string fromGzip = Shell("gzip -c '" + (dir / "plain").string() + "' | base64 -w0");
    EXPECT_EQ(RunProgram(kPuzzler, {"protect", "decompress"}, fromGzip).out, text);

    // The spaces alone make this invalid base64, so the input is refused with status 1, unlike the
    // status 2 of a start-up error.
    auto bad = RunProgram(kPuzzler, {"protect", "decrypt"}, "not base64 at all");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err.find(ShippedSettings()["securityKey"].get<std::string>()), std::string::npos)
        << "no key material in messages";
}

// One command as an operator types it: the line it must print (on either stream) and how it ends.
struct Expectation {
    // Rows are written as positional lists, so the order of these fields is part of the table: a
    // new field belongs at the end, with a default, or later values shift into the wrong place. An
    // empty pair of braces in a row stands for an empty value.
    std::string what;
    std::vector<std::string> args;
    std::string line;  // a line of the output contains this
    int status;
    // Text fed to the program's standard input.
    std::string input = {};
    // Entries of the form NAME=VALUE for the child's environment.
    std::vector<std::string> env = {};
    bool onlyLine = false;    // standard error is that one line and standard output is empty
    std::string hidden = {};  // never printed
    // Passed to RunProgram as its time limit. Solo matches raise it to 120 s, while failures that
    // should come quickly lower it to 8 or 10 s.
    std::chrono::seconds bound = 20s;
};

// Looks line by line, so a match cannot run across a line break.
bool HasLineWith(const std::string& text, const std::string& part) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.find(part) != std::string::npos)
            return true;
    }
    return false;
}

// The rows run side by side (a solo match takes its time); each within its own bound.
void RunAll(const std::vector<Expectation>& rows) {
    std::vector<std::future<testing_support::RunResult>> runs;
    std::vector<std::chrono::steady_clock::time_point> starts;
    for (const Expectation& row : rows) {
        starts.push_back(std::chrono::steady_clock::now());
        // The async policy gives every row a thread at once; the default policy may put a run off
        // until its result is asked for, which would play the rows one after another. Capturing
        // the row by reference works because the table outlives the loop below that collects the
        // results.
        runs.push_back(std::async(std::launch::async, [&row] {
            auto r = RunProgram(kPuzzler, row.args, row.input, row.env, row.bound);
            return r;
        }));
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        const Expectation& row = rows[i];
        // Waits for the runs in table order, so failures are printed in that order whichever
        // program ends first. The whole table takes about as long as its slowest row, not the sum.
        const testing_support::RunResult r = runs[i].get();
        // Joined because a row names the line but not its stream: help goes to one, errors to the
        // other.
        const std::string output = r.err + r.out;
        EXPECT_EQ(r.status, row.status) << row.what << ":\n" << output;
        EXPECT_TRUE(HasLineWith(output, row.line)) << row.what << ": no line with '" << row.line << "':\n"
                                                   << output;
        if (row.onlyLine) {
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << row.what << ":\n" << r.err;
            EXPECT_EQ(r.out, "") << row.what;
        }
        // An empty string is found at position 0 of any text, so rows that hide nothing must skip
        // this check.
        if (!row.hidden.empty())
            EXPECT_EQ(output.find(row.hidden), std::string::npos) << row.what << ":\n" << output;
    }
}

TEST_F(Executable, EachStartUpMistakeOfANewOperatorGetsItsOwnLineAndStatus) {
    WriteKeyFile("server", "right-key");
    // Returns the path with a trailing slash, the form keyPath needs and the form in which the
    // expected messages repeat it.
    const auto sub = [&](const std::string& name) {
        std::filesystem::create_directories(dir / name);
        return (dir / name).string() + "/";
    };
    // Stays empty: the server finds no key file here, and the chain rows use it so that no key
    // file can play a part.
    const std::string noKeyFolder = sub("no-key");
    const std::string unreadable = sub("unreadable");
    std::filesystem::create_directories(unreadable + "server");  // a folder where the file should be
    const std::string damaged = sub("damaged");
    // Present and readable but not the output of "protect encrypt", so this case gets past the two
    // before it and fails at decryption.
    std::ofstream(damaged + "server") << "not an encrypted key";
    const std::string emptyData = sub("empty-data");
    // Holds the settings file and no puzzles, so start-up passes the settings check that stops the
    // empty folder and fails at the content check after it.
    const std::string settingsOnly = sub("settings-only");
    std::filesystem::create_directories(settingsOnly + "settings");
    std::filesystem::copy_file(std::string(PUZZLER_SOURCE_DIR) + "/data/settings/default.json",
                               settingsOnly + "settings/default.json");

    // The extras follow the base options, which lets a row name its own keyPath.
    auto with = [&](std::vector<std::string> extra) {
        auto args = Base();
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    };
    // A server command that lacks just -access, so a row adds the key and its one mistake. With no
    // extras it is itself the row for the missing option.
    auto server = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = {"--set", "clientAccessKey=ck", "--role", "Server", "-mode",
                                         "BATTLE"};
        args.insert(args.end(), extra.begin(), extra.end());
        return with(args);
    };
    // Nothing held this port when it was asked for, so the chain commands find no node behind the
    // address.
    const std::string noNode =
        "blockchain=http://127.0.0.1:" + std::to_string(testing_support::FreeLoopbackPort());
    const std::string player = "0xffcf8fdee72ac11b5c542428b35eef5769c409f0";
    // A well-formed account and key take "mint" past the check for an unusable key, so that its
    // row fails at the unreachable node instead. That row also demands that the key's digits stay
    // out of the output.
    const std::vector<std::string> gameAccount = {
        "--set", "oradelAccount=0x90f8bf6a479f320ead074411a4b0e7944ea8c9c1", "--set",
        "oradkyGgikplrEkf=8s4y6uym694nx473u95s869om2p72p9qh776h6o732lmg4e75i97n0f49096d54x1f"};
    // Held until the end of the test, and so throughout the table: the Host and Menu rows must
    // both find this port taken.
    HeldUdpPort taken;
    // The two solo matches run at the same time, so each needs a port of its own. The row with an
    // online mode can share the first, because it expects to be turned away for its mode.
    const std::string freeHostPort = std::to_string(testing_support::FreeLoopbackPort(SOCK_DGRAM));
    const std::string otherFreeHostPort = std::to_string(testing_support::FreeLoopbackPort(SOCK_DGRAM));
    // Left without a listener: the bot client is to give up after its connectTimeout of 1 s, well
    // within that row's 8 s.
    const std::string noServer = std::to_string(testing_support::FreeLoopbackPort(SOCK_DGRAM));
    // The bots' solo matches: the quickest pace, on their own ports.
    auto soloBot = [&](const std::string& port, std::vector<std::string> extra) {
        std::vector<std::string> args = {"--role",         "Host", "--headless", "--bot",
                                         "--bot-reaction", "0",    "--set",      "hostPort=" + port};
        args.insert(args.end(), extra.begin(), extra.end());
        return with(args);
    };
    auto chain = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = {"--set", noNode, "--set", "keyPath=" + noKeyFolder};
        args.insert(args.end(), extra.begin(), extra.end());
        return with(args);
    };
    // The account settings go in front because options have to precede the word "chain" and its
    // arguments.
    auto withAccount = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = gameAccount;
        args.insert(args.end(), extra.begin(), extra.end());
        return chain(args);
    };

    // Status 1 marks a refused key or a failed command, 2 a start-up error and 3 a bot without a
    // connection. The limits are tried from outside: 0 and 99 against seats from 1 to 5, and 5000
    // against 4095 connections. In the row that is not ASCII, "k" is byte 1 and the first byte
    // above 127 is byte 2, so positions count from one.
    RunAll({
        {"a game server without clientAccessKey",
         with({"--role", "Server", "-mode", "BATTLE", "-access", "right-key"}),
         "puzzler: the game server needs the setting clientAccessKey",
         2,
         {},
         {},
         true},
        {"a game server with neither -players nor -mode",
         with({"--set", "clientAccessKey=ck", "--role", "Server", "-access", "right-key"}),
         "puzzler: the game server needs -players N (1 to 5): mode NONE",
         2,
         {},
         {},
         true},
        {"-players 0",
         server({"-players", "0", "-access", "right-key"}),
         "puzzler: -players needs a seat count from 1 to 5, not '0'",
         2,
         {},
         {},
         true},
        {"-players 99",
         server({"-players", "99", "-access", "right-key"}),
         "puzzler: -players needs a seat count from 1 to 5, not '99'",
         2,
         {},
         {},
         true},
        {"no key file",
         server({"--set", "keyPath=" + noKeyFolder, "-access", "right-key"}),
         "puzzler: the game server quits: no key file at " + noKeyFolder + "server",
         1,
         {},
         {},
         true},
        {"an unreadable key file",
         server({"--set", "keyPath=" + unreadable, "-access", "right-key"}),
         "puzzler: key file " + unreadable + "server cannot be read",
         2,
         {},
         {},
         true},
        {"a key file that does not decrypt",
         server({"--set", "keyPath=" + damaged, "-access", "right-key"}),
         "puzzler: key file " + damaged + "server cannot be decrypted",
         2,
         {},
         {},
         true},
        {"no -access", server({}), "puzzler: the game server quits: -access is missing", 1, {}, {}, true},
        {"a wrong -access",
         server({"-access", "wrong-key"}),
         "puzzler: the game server quits: -access does not match the key in",
         1,
         {},
         {},
         true,
         "right-key"},
        {"no data folder",
         with({"--role", "Server"}),
         "puzzler: the data folder " + emptyData + " has no settings/default.json: point PUZZLER_DATA at",
         2,
         {},
         {"PUZZLER_DATA=" + emptyData},
         true},
        {"a data folder without content",
         with({"--role", "Server"}),
         "puzzler: the data folder " + settingsOnly + " has no GameObjects/Puzzles: point PUZZLER_DATA at",
         2,
         {},
         {"PUZZLER_DATA=" + settingsOnly},
         true},
        {"maxConnections out of range",
         with({"--set", "maxConnections=5000"}),
         "puzzler: setting maxConnections: must be from 1 to 4095",
         2,
         {},
         {},
         true},
        {"a --set without value",
         with({"--set", "clientAccessKey"}),
         "puzzler: --set needs NAME=VALUE",
         2,
         {},
         {},
         true},
        {"a --set whose value does not read",
         with({"--set", "lobbyPort=my-secret"}),
         "puzzler: setting lobbyPort: cannot read the value given",
         2,
         {},
         {},
         true,
         "my-secret"},
        {"Host without a free hostPort",
         with({"--role", "Host", "--headless", "--set", "hostPort=" + taken.port()}),
         "puzzler: the Host role cannot listen on 127.0.0.1 UDP port " + taken.port() + " (hostPort)",
         2,
         {},
         {},
         true},
        {"Menu without a free hostPort",
         with({"--role", "Menu", "--headless", "--set", "hostPort=" + taken.port()}),
         "puzzler: the Menu role cannot listen on 127.0.0.1 UDP port " + taken.port() + " (hostPort)",
         2,
         {},
         {},
         true},
        {"Host --bot", soloBot(freeHostPort, {}), "bot result: \"Game Over\"", 0, {}, {}, false, {}, 120s},
        {"Host --bot -mode NORMAL",
         soloBot(otherFreeHostPort, {"-mode", "NORMAL"}),
         "bot result: \"Game Over\"",
         0,
         {},
         {},
         false,
         {},
         120s},
        {"Host --bot of an online mode",
         soloBot(freeHostPort, {"-mode", "BATTLE"}),
         "puzzler: --bot on the Host role plays NORMAL, TIMED, JIGSAW or BIG_BATTLE_HOST, not BATTLE",
         2,
         {},
         {},
         true},
        {"a --bot client with no server",
         with({"--role", "Client", "--headless", "--bot", "--set", "lobbyPort=" + noServer, "--set",
               "connectTimeout=1"}),
         "No connection to the server at 127.0.0.1 UDP port " + noServer + " within 1 s",
         3,
         {},
         {},
         false,
         {},
         8s},
        {"glyx-balance with no node",
         chain({"chain", "glyx-balance", player}),
         "puzzler chain glyx-balance: ",
         1,
         {},
         {},
         true},
        {"tessra-balance with no node",
         chain({"chain", "tessra-balance", player}),
         "puzzler chain tessra-balance: ",
         1,
         {},
         {},
         true},
        {"glyx-price with no node",
         chain({"chain", "glyx-price"}),
         "puzzler chain glyx-price: ",
         1,
         {},
         {},
         true},
        {"ether-balance with no node",
         chain({"chain", "ether-balance"}),
         "puzzler chain ether-balance: ",
         1,
         {},
         {},
         true},
        {"mint with an unusable key",
         chain({"chain", "mint", "1"}),
         "puzzler chain mint: Transaction not sent: the game account's key (oradelPrivateKey) is not usable",
         1,
         {},
         {},
         true,
         {},
         10s},
        {"mint with no node",
         withAccount({"chain", "mint", "1"}),
         "puzzler chain mint: Transaction not sent: ",
         1,
         {},
         {},
         true,
         "4f3edf983ac636a65a842ce7c78d9aa706d3b113bce9c46f30d7d21715b23b1d",
         10s},
        {"protect encrypt of text that is not ASCII",
         {"protect", "encrypt"},
         "puzzler protect encrypt: the input is not ASCII (byte 2)",
         1,
         "k\xc3\xa9y",
         {},
         true},
        {"help", {"help"}, "Exit status: 0 after an interrupt or a bot's result", 0},
        {"--help", {"--help"}, "2 for a start-up error, 3 when a bot's connection cannot be made", 0},
        {"chain --help", {"chain", "--help"}, "Exit status: 0 answered", 0},
        {"protect --help", {"protect", "--help"}, "Exit status: 0 done, 1 input refused", 0},
    });
}

TEST_F(Executable, HelpIsTheSameAsDashDashHelpAndDecryptOfAQuestionMarkIsUnaffected) {
    // Equality alone would accept two wrong texts; the help rows of the table above check what the
    // text says.
    EXPECT_EQ(RunProgram(kPuzzler, {"help"}).out, RunProgram(kPuzzler, {"--help"}).out);
    EXPECT_EQ(RunProgram(kPuzzler, {"help", "chain"}).out, RunProgram(kPuzzler, {"chain", "--help"}).out);
    // What the protection maps to "?" (as peers' texts may hold) still decrypts.
    auto mapped = RunProgram(kPuzzler, {"protect", "encrypt"}, "k?y");
    // Fatal, because the decryption below needs this output.
    ASSERT_EQ(mapped.status, 0);
    auto back = RunProgram(kPuzzler, {"protect", "decrypt"}, mapped.out);
    EXPECT_EQ(back.status, 0);
    EXPECT_EQ(back.out, "k?y");
}

// A game server on a free loopback port for the bot cases, with its key file.
class ExecutableWithServer : public Executable {
  protected:
    // The key file has to exist before the server starts, since the server checks -access against
    // it. Without -players a BATTLE match has two seats, and after half a second without a second
    // player an agent takes the empty one, so a single bot is enough for a match. If the wait
    // fails, googletest skips the test body, so the tests can use the server without checking it.
    void SetUp() override {
        WriteKeyFile("server", "right-key");
        auto args = Base();
        args.insert(args.end(),
                    {"--set", "clientAccessKey=client-key", "--set", "serverListenAddress=127.0.0.1", "--set",
                     "maxPlayerDetectionTimeout=0.5", "--log-level", "info", "--role", "Server", "-port",
                     port, "-mode", "BATTLE", "-access", "right-key"});
        server = std::make_unique<ChildProcess>(kPuzzler, args);
        ASSERT_TRUE(server->WaitForOutput("Server ready", 10s)) << server->Stderr();
    }
    // The caller picks the access key, so the same command serves for a refused bot and an
    // accepted one. The slow reaction keeps the match from ending before the server is killed, and
    // the short peerTimeout keeps the wait for the lost connection brief.
    std::vector<std::string> Bot(const std::string& key) {
        const auto botDir = dir / "bot";
        std::filesystem::create_directories(botDir);
        return {"--data-dir",     botDir.string(),
                "--set",          "clientAccessKey=" + key,
                "--set",          "lobbyPort=" + port,
                "--set",          "peerTimeout=2",
                "--role",         "Client",
                "--headless",     "--bot",
                "--bot-reaction", "2"};
    }
    // Set while the fixture is constructed, so SetUp and the bots read the same number.
    const std::string port = std::to_string(testing_support::FreeLoopbackPort(SOCK_DGRAM));
    std::unique_ptr<ChildProcess> server;
};

TEST_F(ExecutableWithServer, ARefusedBotSaysWhyAndLeavesWithStatusThree) {
    // A refused bot must end by itself; the 15 s are a limit, not a pause.
    auto r = RunProgram(kPuzzler, Bot("wrong-key"), "", {}, 15s);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(HasLineWith(
        r.err, "The server at 127.0.0.1 UDP port " + port + " refused the connection: wrong access key"))
        << r.err;
    // The refusal is checked at both ends, and the server must outlive it: one client with a wrong
    // key does not stop the service.
    EXPECT_TRUE(server->WaitForOutput("Refused client 1: wrong access key", 5s)) << server->Stderr();
    EXPECT_TRUE(server->Running());
}

TEST_F(ExecutableWithServer, ABotWhoseServerIsKilledMidMatchLeavesWithStatusThreeSoon) {
    // Started as a child that runs alongside the test, because the test has to act while the bot
    // is still playing.
    ChildProcess bot(kPuzzler, Bot("client-key"));
    ASSERT_TRUE(bot.WaitForOutput("has connected to the server", 10s)) << bot.Stderr();
    // The second seat is an agent's after half a second; the match is under way after a few.
    EXPECT_FALSE(bot.Wait(3s).has_value()) << bot.Stderr();
    // SIGKILL leaves the server no chance to say goodbye, so the bot has to conclude from silence
    // that the connection is gone.
    server->Signal(SIGKILL);
    // The clock starts once the server has really ended. How it ended does not matter, so its
    // status is not compared.
    EXPECT_TRUE(server->Wait(5s).has_value());
    const auto killed = std::chrono::steady_clock::now();
    // Two seconds of silence close the connection; ENet notices within twice that.
    EXPECT_EQ(bot.Wait(10s), 3) << bot.Stderr();
    EXPECT_LT(std::chrono::steady_clock::now() - killed, 10s);
    // A refusal, a server that does not answer and a lost connection share status 3, so the
    // message is what tells them apart.
    EXPECT_TRUE(
        HasLineWith(bot.Stderr(), "The connection to the server at 127.0.0.1 UDP port " + port + " was lost"))
        << bot.Stderr();
}

}  // namespace
