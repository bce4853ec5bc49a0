/*
 * Posts a single request to the back-end and prints the decrypted reply. The arguments are parsed
 * into a record first, so a bad one ends the command before anything is sent. The request is
 * asynchronous: its callback fills a local variable, and the command turns the world's loop itself
 * until that variable is set or a deadline passes. Usage and errors go to standard error, which
 * leaves standard output to the reply alone.
 */
#include "app/BackendCommand.h"

#include "backend/Oradel.h"
#include "backend/OradelWebResponse.h"
#include "backend/SecurityManager.h"
#include "core/SetupUI.h"

#include <engine/Log.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

namespace {

constexpr auto kPollPause = std::chrono::milliseconds(2);
constexpr double kCommandSlackSeconds = 5;  // beyond the HTTP layer's own time limit
constexpr const char* kCredentialKeyFile = "oradel";

const char* kUsage =
    "usage: puzzler backend request ACTION [NAME=VALUE]...\n"
    "  ACTION   signature, saveAddress, balance, saveAccount, redemption, approve or puzzle\n"
    "  NAME     address, balance, transaction, signature or tokens (members of the record sent)\n";

bool SetMember(PlayerData& record, const std::string& name, const std::string& value) {
    // The two arrays are matched by index, so a new member must be added at the same place in
    // both: "balance" is entry 1 in each.
    std::string PlayerData::*const members[] = {&PlayerData::address, &PlayerData::balance,
                                                &PlayerData::transaction, &PlayerData::signature,
                                                &PlayerData::tokens};
    const char* names[] = {"address", "balance", "transaction", "signature", "tokens"};
    for (std::size_t i = 0; i < std::size(names); ++i) {
        if (name == names[i]) {
            record.*members[i] = value;
            return true;
        }
    }
    return false;
}

}  // namespace

int RunBackendCommand(engine::World& world, SetupUI& setup, const std::vector<std::string>& args) {
    if (args.size() < 2 || args[0] != "request") {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string action = args[1];
    const std::string prefix = std::string(Oradel::kHandler) + ".";
    if (action.starts_with(prefix))
        action.erase(0, prefix.size());
    PlayerData record;
    for (std::size_t i = 2; i < args.size(); ++i) {
        // The split is at the first '=', so a value may hold more of them: "signature=ab==" sets
        // signature to "ab==". An empty value is accepted, and a repeated name keeps the last
        // value.
        const auto eq = args[i].find('=');
        if (eq == std::string::npos || !SetMember(record, args[i].substr(0, eq), args[i].substr(eq + 1))) {
            std::fprintf(stderr, "puzzler backend request: '%s' is not NAME=VALUE of a record member\n%s",
                         args[i].substr(0, eq).c_str(), kUsage);
            return 2;
        }
    }

    engine::World::Scope scope(world);
    Oradel* oradel = Oradel::Singleton();
    if (!oradel || setup.oradelUrl.empty()) {
        std::fputs("puzzler backend request: no back-end address (the setting oradelUrl)\n", stderr);
        return 2;
    }
    try {
        setup.ReadKeyFile(kCredentialKeyFile, oradel->serverCredential);
    } catch (const StartupError& e) {
        std::fprintf(stderr, "puzzler: %s\n", e.what());
        return 2;
    }
    // The command runs no role: the start-up component stays asleep while the loop turns.
    setup.SetEnabled(false);
    engine::log::SetLevel(setup.logLevelOverride.value_or(engine::log::Level::Off));

    // The outer optional is empty until the callback runs; the inner one is empty when the request
    // ended without a body. The loop waits on the outer one only, and the check after it treats
    // both cases as failure.
    std::optional<std::optional<std::string>> answer;
    oradel->WebRequest(record, Oradel::kHandler, action,
                       [&](std::optional<std::string> body) { answer = body; });
    // With an HTTP time limit of 10 seconds the loop gives up after 15, so the HTTP layer has room
    // to report its own time-out first.
    const double deadline =
        world.clock().Now() + http::HttpClient::Of(world).settings().timeoutSeconds + kCommandSlackSeconds;
    while (!answer && world.clock().Now() < deadline) {
        world.Tick();
        std::this_thread::sleep_for(kPollPause);
    }
    if (!answer || !*answer) {
        std::fprintf(stderr,
                     "puzzler backend request %s: no answer from %s (refused, unreachable or bad input)\n",
                     action.c_str(), setup.oradelUrl.c_str());
        return 1;
    }
    // Nothing is printed until both the envelope and the decryption have succeeded, so a failure
    // in either leaves standard output empty.
    try {
        const OradelWebResponse envelope = OradelWebResponse::FromJson(**answer);
        const std::string plain = SecurityManager::Singleton()->AESDecryption(envelope.response);
        std::fputs((plain + "\n").c_str(), stdout);
        std::fflush(stdout);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "puzzler backend request %s: the answer does not read: %s\n", action.c_str(),
                     e.what());
        return 1;
    }
}
