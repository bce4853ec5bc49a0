/*
 * Runs one chain operation and turns its result into a line of output and an exit status.
 * Recovering a signer is computed on the spot; the other operations start asynchronous work on a
 * contract component and then turn the world's loop. The callbacks, the failure handler and the
 * coroutine report through one shared optional status: while it is empty the operation is still
 * running, and setting it ends the loop. The status is 0 for success, 1 for a failed or unanswered
 * operation and 2 for bad arguments or an unreadable key file.
 */
#include "app/ChainCommand.h"

#include "backend/SecurityManager.h"
#include "core/SetupUI.h"

#include "clients/GLYXContract.h"
#include "clients/TESSRABalance.h"
#include "clients/TESSRAContract.h"

#include <engine/Log.h>
#include <eth/PersonalMessage.h>
#include <eth/Uint256.h>
#include <http/HttpClient.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

namespace {

constexpr double kCommandSlackSeconds = 30;  // beyond the configured chain time-out
constexpr auto kPollPause = std::chrono::milliseconds(2);

// Takes the private key as it stands at the time of the call, so the key file has to be read
// before this runs.
tessra::ContractSettings SettingsOf(SetupUI& setup) {
    tessra::ContractSettings s;
    s.blockchain = setup.blockchain;
    s.contractAddresses = {setup.contractAddresses.GLYX, setup.contractAddresses.TESSRA};
    s.oradelAccount = setup.oradelAccount;
    s.oradelPrivateKey = setup.oradelPrivateKey;
    s.oradelTimeout = setup.oradelTimeout;
    s.earliestTokenId = setup.earliestTokenId;
    s.oradelUrl = setup.oradelUrl;
    SecurityManager* security = setup.securityManager;
    // The lambda holds the bare pointer, so the security manager has to outlive every copy of
    // these settings.
    s.protect = [security](const std::string& text) { return security->AESEncryption(text); };
    return s;
}

void Print(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

const char* kUsage =
    "usage: puzzler chain glyx-balance ADDRESS | tessra-balance ADDRESS | ether-balance | glyx-price |\n"
    "       mint AMOUNT | withdraw ADDRESS AMOUNT | recover MESSAGE SIGNATURE\n";

// A coroutine of its own (not a lambda), so nothing it refers to ends before it does.
engine::Task<> PrintEtherBalance(tessra::GLYXContract& glyx, std::optional<int>* status) {
    // Both outcomes must set the status. An exception that left the coroutine without doing so
    // would keep the command waiting until its deadline.
    try {
        // Awaited through a named task: g++ 12 mishandles a throwing temporary in co_await.
        auto pending = glyx.CheckEtherBalance();
        std::string ether = co_await pending;
        Print(ether);
        *status = 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "puzzler chain ether-balance: %s\n", e.what());
        *status = 1;
    }
}

}  // namespace

int RunChainCommand(engine::World& world, SetupUI& setup, const std::vector<std::string>& args) {
    // Counts the operands after the operation's name, and refuses extra ones as well as missing
    // ones: need(2) wants exactly three arguments.
    auto need = [&](size_t n) {
        if (args.size() == n + 1)
            return true;
        std::fputs(kUsage, stderr);
        return false;
    };
    if (args.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string& op = args[0];
    // Handled ahead of the key file and the components, because recovering a signer needs neither
    // a private key nor a node.
    if (op == "recover") {
        if (!need(2))
            return 2;
        try {
            Print(eth::RecoverPersonalSigner(args[1], args[2]));
            return 0;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "puzzler chain recover: %s\n", e.what());
            return 1;
        }
    }

    engine::World::Scope scope(world);
    try {
        setup.ReadKeyFile("key", setup.oradelPrivateKey);
    } catch (const StartupError& e) {
        std::fprintf(stderr, "puzzler: %s\n", e.what());
        return 2;
    }
    // The command runs no role: the start-up component stays asleep while the loop turns.
    setup.SetEnabled(false);
    // A failure is reported once, as the command's own line; the log stays quiet unless asked for.
    engine::log::SetLevel(setup.logLevelOverride.value_or(engine::log::Level::Off));
    http::HttpClient::Of(world);
    auto& object = world.CreateObject("Chain");
    auto& glyx = object.AddComponent<tessra::GLYXContract>();
    auto& tessra = object.AddComponent<tessra::TESSRAContract>();
    std::optional<int> status;
    auto finish = [&](int code) { status = code; };
    glyx.settings = SettingsOf(setup);
    // The first failure ends the command: nothing on standard output, one line on standard error.
    glyx.settings.onFailure = [&](const std::string& why) {
        if (status)
            return;
        std::fprintf(stderr, "puzzler chain %s: %s\n", op.c_str(), why.c_str());
        finish(1);
    };
    // Copied only after onFailure is set, so that both components report failures through the same
    // handler.
    tessra.settings = glyx.settings;
    // Prints its own error line and returns nothing for text that does not parse. The callers then
    // return 2 before any transaction is started.
    auto amount = [&](const std::string& text) -> std::optional<eth::Uint256> {
        try {
            return eth::ParseDecimal(text);
        } catch (const std::exception&) {
            std::fprintf(stderr, "puzzler chain %s: '%s' is not an amount\n", op.c_str(), text.c_str());
            return std::nullopt;
        }
    };
    // When a failure was already reported, the status is set and this stays silent. Otherwise an
    // operation that was not mined prints "failed" on standard output and exits with 1.
    auto done = [&](bool mined) {
        if (status)
            return;
        Print(mined ? "mined" : "failed");
        finish(mined ? 0 : 1);
    };

    // Each branch checks its operand count before it starts a call, so wrong usage sends no
    // request for the operation.
    if (op == "glyx-balance") {
        if (!need(1))
            return 2;
        glyx.GetGLYXBalance(args[1], [&](eth::Uint256 wei) {
            if (status)
                return;
            // Printed as the integer received, with no scaling here.
            Print(eth::ToDecimal(wei));
            finish(0);
        });
    } else if (op == "glyx-price") {
        if (!need(0))
            return 2;
        glyx.GetLatestGLYXPrice([&](eth::Uint256 wei) {
            if (status)
                return;
            Print(eth::ToDecimal(wei));
            finish(0);
        });
    } else if (op == "tessra-balance") {
        if (!need(1))
            return 2;
        tessra.GetTESSRABalance(args[1], [&](std::vector<tessra::TESSRABalance> balances) {
            if (status)
                return;
            Print(tessra::ToJson(balances));
            finish(0);
        });
    } else if (op == "ether-balance") {
        if (!need(0))
            return 2;
        // The coroutine writes to the status through this pointer, so the local must stay alive
        // for as long as the world is ticked.
        glyx.StartRoutine(PrintEtherBalance(glyx, &status));
    } else if (op == "mint") {
        if (!need(1))
            return 2;
        auto a = amount(args[1]);
        if (!a)
            return 2;
        glyx.MintGLYX(*a, done);
    } else if (op == "withdraw") {
        if (!need(2))
            return 2;
        auto a = amount(args[2]);
        if (!a)
            return 2;
        glyx.WithdrawEtherFromGLYX(args[1], *a, done);
    } else {
        std::fputs(kUsage, stderr);
        return 2;
    }

    // Every failure reports itself; this bound only keeps a node that never answers from holding the
    // command for ever.
    const double deadline = world.clock().Now() + setup.oradelTimeout + kCommandSlackSeconds;
    while (!status && world.clock().Now() < deadline) {
        world.Tick();
        std::this_thread::sleep_for(kPollPause);
    }
    // Reaching this point says only that no outcome was seen in time. A mint or withdrawal already
    // sent may still be mined later, so exit status 1 is no proof that nothing happened.
    if (!status) {
        std::fprintf(stderr, "puzzler chain %s: no answer from the node at %s in time\n", op.c_str(),
                     setup.blockchain.c_str());
        return 1;
    }
    return *status;
}
