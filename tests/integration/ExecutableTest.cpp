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
#include <sstream>

namespace {

using testing_support::ChildProcess;
using testing_support::RunProgram;
using namespace std::chrono_literals;

const std::string kPuzzler = PUZZLER_EXECUTABLE;
std::string Hex(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}
// The shipped default key and IV, as hex for openssl.
nlohmann::json ShippedSettings() {
    std::ifstream in(std::string(PUZZLER_SOURCE_DIR) + "/data/settings/default.json");
    return nlohmann::json::parse(in);
}
const std::string kKeyHex = Hex(ShippedSettings()["securityKey"].get<std::string>());
const std::string kIvHex = Hex(ShippedSettings()["securityIv"].get<std::string>());

std::string Shell(const std::string& command) {
    FILE* p = ::popen(command.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    ::pclose(p);
    return out;
}

class Executable : public ::testing::Test {
  protected:
    std::filesystem::path dir = testing_support::FreshTempDir("puzzler-exe");
    std::vector<std::string> Base() {
        return {"--data-dir", dir.string(), "--set", "keyPath=" + dir.string() + "/"};
    }
    void WriteKeyFile(const std::string& name, const std::string& key) {
        auto r = RunProgram(kPuzzler, {"protect", "encrypt"}, key);
        ASSERT_EQ(r.status, 0) << r.err;
        std::ofstream(dir / name) << r.out;
    }
};

TEST_F(Executable, AGameServerWithAWrongKeyQuitsAtOnceAndWithTheRightKeyRunsUntilInterrupted) {
    WriteKeyFile("server", "right-key");
    auto args = Base();
    args.insert(args.end(), {"--role", "Server", "-port", "7001", "-access", "WRONG"});
    auto refused = RunProgram(kPuzzler, args, "", {}, 10s);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("-access"), std::string::npos) << refused.err;

    args = Base();
    // Port 0: the server takes a free port, so the test never collides with anything on the machine.
    args.insert(args.end(), {"--role", "Server", "-port", "0", "-access", "env:PUZZLER_TEST_KEY"});
    ChildProcess server(kPuzzler, args, {"PUZZLER_TEST_KEY=right-key"});
    EXPECT_FALSE(server.Wait(1500ms).has_value()) << server.Stderr();
    server.Signal(SIGINT);
    EXPECT_EQ(server.Wait(10s), 0);
}

TEST_F(Executable, AGameServerReportsEachLeavingClientAsOneLineOnStandardOutput) {
    WriteKeyFile("server", "right-key");
    const std::string port = std::to_string(testing_support::FreeLoopbackPort(SOCK_DGRAM));
    const std::string clientKey = "clientAccessKey=client-key";
    auto args = Base();
    args.insert(args.end(), {"--set", clientKey, "--set", "serverListenAddress=127.0.0.1", "--log-level",
                             "info", "--role", "Server", "-port", port, "-players", "2", "-mode", "BATTLE",
                             "-access", "env:PUZZLER_TEST_KEY"});
    ChildProcess server(kPuzzler, args, {"PUZZLER_TEST_KEY=right-key"});
    ASSERT_TRUE(server.WaitForOutput("Server has been loaded", 10s)) << server.Stderr();

    const auto clientDir = dir / "client";
    std::filesystem::create_directories(clientDir);
    ChildProcess client(kPuzzler, {"--data-dir", clientDir.string(), "--set", "useTestServer=true", "--set",
                                   "testServerListenPort=" + port, "--set", clientKey, "--set", "mode=BATTLE",
                                   "--role", "Client", "--headless"});
    ASSERT_TRUE(server.WaitForOutput("Server received connection from", 10s)) << server.Stderr();
    client.Signal(SIGINT);
    EXPECT_TRUE(client.Wait(10s).has_value());
    ASSERT_TRUE(server.WaitForOutput("\"action\":0", 10s)) << server.Stderr();

    std::istringstream out(server.Stdout());
    std::vector<std::string> lines;
    for (std::string line; std::getline(out, line);)
        lines.push_back(line);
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
    const std::vector<std::vector<std::string>> cases = {
        {"--role", "Server", "-port", "x"}, {"--role", "Server", "-mode", "NOT_A_MODE"},
        {"--role", "Server", "-players"},   {"--role", "Nowhere"},
        {"--set", "lobbyPort=huge"},        {"--role", "Server", "--bot"},
    };
    for (auto& c : cases) {
        auto args = Base();
        args.insert(args.end(), c.begin(), c.end());
        auto r = RunProgram(kPuzzler, args, "", {}, 10s);
        EXPECT_EQ(r.status, 2) << c.back();
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

TEST_F(Executable, ProtectSpeaksTheSameAesAndGzipAsTheStandardTools) {
    const std::string text = "access-key for the lobby";
    auto ours = RunProgram(kPuzzler, {"protect", "encrypt"}, text);
    ASSERT_EQ(ours.status, 0);
    std::ofstream(dir / "plain") << text;
    std::string theirs = Shell("openssl enc -aes-256-cbc -K " + kKeyHex + " -iv " + kIvHex +
                               " -base64 -A < '" + (dir / "plain").string() + "'");
    EXPECT_EQ(ours.out, theirs.substr(0, theirs.find_last_not_of("\n") + 1));
    EXPECT_EQ(RunProgram(kPuzzler, {"protect", "decrypt"}, theirs).out, text);

    auto packed = RunProgram(kPuzzler, {"protect", "compress"}, text);
    std::ofstream(dir / "packed.b64") << packed.out;
    EXPECT_EQ(Shell("base64 -d '" + (dir / "packed.b64").string() + "' | gzip -dc"), text);
    std::string fromGzip = Shell("gzip -c '" + (dir / "plain").string() + "' | base64 -w0");
    EXPECT_EQ(RunProgram(kPuzzler, {"protect", "decompress"}, fromGzip).out, text);

    auto bad = RunProgram(kPuzzler, {"protect", "decrypt"}, "not base64 at all");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err.find(ShippedSettings()["securityKey"].get<std::string>()), std::string::npos)
        << "no key material in messages";
}

}  // namespace
