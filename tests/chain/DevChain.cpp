/*
 * Runs scripts/devchain as a child process for as long as a DevChain object lives. A temporary
 * folder links the two: the constructor puts the encryption settings there, and the script leaves
 * its log, the contract settings and the encrypted key of the game account. The constructor waits
 * for the ready line in the log before it reads those files, and the destructor stops the process
 * before it removes the folder. TestProtect and TestUnprotect use the same key and iv as the
 * script, so tests can read what either side encrypted.
 */
#include "chain/DevChain.h"

#include "support/FreePort.h"

#include <crypto/Aes.h>
#include <crypto/Base64.h>

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testing_chain {
namespace {

using namespace std::chrono_literals;
constexpr auto kStartDeadline = 120s;
constexpr auto kStopDeadline = 10s;
constexpr auto kPoll = 50ms;
constexpr const char* kReadyLine = "devchain: ready";

// A file that cannot be opened gives an empty string and no error, so callers see missing and
// empty files alike.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

// Encrypts first and then encodes as Base64, because the encrypted bytes are not text.
// TestUnprotect undoes the two steps in reverse order.
std::string TestProtect(const std::string& text) {
    return crypto::Base64Encode(crypto::AesCbcEncrypt(kTestSecurityKey, kTestSecurityIv, text));
}

std::string TestUnprotect(const std::string& text) {
    return crypto::AesCbcDecrypt(kTestSecurityKey, kTestSecurityIv, crypto::Base64Decode(text));
}

DevChain::DevChain() {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/puzzler-chain-XXXXXX";
    if (!::mkdtemp(pattern))
        throw std::runtime_error("no temporary folder");
    folder_ = pattern;
    const auto security = folder_ / "security.json";
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the script is started with its path.
    std::ofstream(security)
        << nlohmann::json{{"securityKey", kTestSecurityKey}, {"securityIv", kTestSecurityIv}}.dump();
    const auto settingsFile = folder_ / "settings.json";
    const auto keys = folder_ / "keys";
    const auto output = folder_ / "devchain.log";

    const std::string script = std::string(PUZZLER_SOURCE_DIR) + "/scripts/devchain";
    std::vector<std::string> args = {script,
                                     "--port",
                                     std::to_string(testing_support::FreeLoopbackPort()),
                                     "--settings-out",
                                     settingsFile.string(),
                                     "--keys-out",
                                     keys.string(),
                                     "--security-settings",
                                     security.string()};
    // posix_spawn wants writable char pointers and a null at the end. They point into the strings
    // of args, which must not change or go away before the call.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output is sent to the log first and standard error is then made a copy of it. The
    // other way round, errors would still go to the parent's terminal.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const int rc = posix_spawn(&pid_, script.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself instead of -1, so anything but 0 is a failure.
    if (rc != 0)
        throw std::runtime_error("devchain could not be started");

    const auto end = std::chrono::steady_clock::now() + kStartDeadline;
    // Reads the whole log again at each poll; it is short, and the ready line may be written in
    // pieces.
    while (ReadFile(output).find(kReadyLine) == std::string::npos) {
        int status = 0;
        // With WNOHANG the result is 0 while the script runs and its pid once it has ended. By
        // then the process has been reaped and the number may be reused, so pid_ is cleared before
        // the throw.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("devchain ended: " + ReadFile(output));
        }
        if (std::chrono::steady_clock::now() > end)
            throw std::runtime_error("devchain did not come up");
        std::this_thread::sleep_for(kPoll);
    }

    const auto j = nlohmann::json::parse(ReadFile(settingsFile));
    settings_.blockchain = j.at("blockchain").get<std::string>();
    settings_.contractAddresses.GLYX = j.at("contractAddresses").at("GLYX").get<std::string>();
    settings_.contractAddresses.TESSRA = j.at("contractAddresses").at("TESSRA").get<std::string>();
    settings_.oradelAccount = j.at("oradelAccount").get<std::string>();
    // The key file is encrypted with the test key and iv. The settings hold the key in plain form
    // because the clients sign with it.
    settings_.oradelPrivateKey = TestUnprotect(ReadFile(keys / "key"));
    settings_.oradelUrl = "http://backend.invalid/";
    settings_.protect = TestProtect;
}

DevChain::~DevChain() {
    // The process must be gone first, since it keeps its log and settings in this folder.
    Stop();
    // With an error code remove_all reports a failure instead of throwing, which a destructor must
    // not do.
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
}

void DevChain::Stop() {
    // The check lets Stop be called twice. It also matters for kill, where a pid of -1 would
    // signal every process the user may signal.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        const auto end = std::chrono::steady_clock::now() + kStopDeadline;
        int status = 0;
        // Asks with SIGTERM and polls for up to 10 s. After that SIGKILL, which cannot be ignored,
        // makes the blocking wait certain to return, and either way the child is reaped.
        while (::waitpid(pid_, &status, WNOHANG) != pid_) {
            if (std::chrono::steady_clock::now() > end) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(kPoll);
        }
        pid_ = -1;
    }
}

}  // namespace testing_chain
