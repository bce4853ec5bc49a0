// A game server with agonesSdk on, against a loopback fake of the SDK server beside it: Ready once it
// listens (repeated until the SDK server takes it), health pings every two seconds, and the shutdown
// asked once its last player has left, not before.

#include "core/SetupUI.h"
#include "server/AgonesSdk.h"

#include <net/NetworkManager.h>

#include <gtest/gtest.h>

#include "../platform/http/LoopbackServer.h"
#include "support/GameHarness.h"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testing_support::GameHarness;
using Process = GameHarness::Process;

constexpr const char* kClientKey = "client-key";
constexpr const char* kServerKey = "server-key";
constexpr int kGamePort = 7430;
// Limit in steady-clock time for one Until call, not for a whole test. A condition that never
// comes true makes its ASSERT_TRUE fail instead of hanging the run.
constexpr auto kRealDeadline = 20s;

// HTTP handlers run on the server's own threads while the test body reads the counts, so the mutex
// guards both the list and the refusal counter. The handlers capture `this`, so the object has to
// outlive the server they are registered on.
struct FakeSdkServer {
    std::mutex mutex;
    std::vector<std::string> calls;  // paths, in order
    int refuseReady = 1;             // Ready calls answered 500 before one is taken

    void Serve(httplib::Server& s) {
        for (const char* path : {"/ready", "/health", "/shutdown"}) {
            s.Post(path, [this, path](const httplib::Request&, httplib::Response& res) {
                std::lock_guard lock(mutex);
                // Recorded before the answer is chosen, so a refused call counts too. With
                // refuseReady at 1, the first /ready gets 500 and the second "{}", which makes
                // Count("/ready") 2 once Ready is taken.
                calls.push_back(path);
                if (std::string(path) == "/ready" && refuseReady > 0) {
                    --refuseReady;
                    res.status = 500;
                    return;
                }
                res.set_content("{}", "application/json");
            });
        }
    }
    std::size_t Count(const std::string& path) {
        std::lock_guard lock(mutex);
        return std::count(calls.begin(), calls.end(), path);
    }
};

class AgonesSdkTest : public ::testing::Test {
  protected:
    // Members are destroyed in reverse order: the harness goes first, then the HTTP server, and
    // last the object its handlers point to.
    FakeSdkServer sdk;
    testing_http::LoopbackServer fake;
    GameHarness h;

    void SetUp() override {
        sdk.Serve(fake.server);
        fake.Start();
        // The port is known only after Start, and the variable has to be set before GameServer()
        // starts a process that looks for it.
        setenv(server::AgonesSdk::kPortVariable, std::to_string(fake.port()).c_str(), 1);
    }
    // The environment belongs to the whole test program, so a leftover value would reach later
    // tests.
    void TearDown() override { unsetenv(server::AgonesSdk::kPortVariable); }

    template <class F>
    bool Until(F&& condition) {
        // Each round runs one frame and then sleeps a real millisecond, so HTTP answers can arrive
        // between frames. A condition that already holds returns true without running a frame.
        const auto end = std::chrono::steady_clock::now() + kRealDeadline;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            h.Frame();
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    Process& GameServer(bool sdkOn) {
        return h.Start(
            "gs", "Server",
            {{"clientAccessKey", kClientKey},
             {"serverAccessKey", kServerKey},
             {"serverListenAddress", "127.0.0.1"},
             {"agonesSdk", sdkOn ? "true" : "false"}},
            {"-port", std::to_string(kGamePort), "-mode", "BATTLE", "-players", "2", "-access", kServerKey});
    }
    Process& Player(const std::string& name) {
        return h.Start(name, "Client",
                       {{"clientAccessKey", kClientKey},
                        {"lobbyPort", std::to_string(kGamePort)},
                        {"serverAddress", "127.0.0.1"}},
                       {"-mode", "BATTLE"});
    }
};

TEST_F(AgonesSdkTest, ReadyIsRepeatedUntilTakenHealthFollowsAndTheLastPlayerLeavingAsksForTheShutdown) {
    Process& gs = GameServer(true);
    ASSERT_TRUE(Until([&] { return sdk.Count("/ready") == 2; })) << "a refused Ready is repeated";
    ASSERT_TRUE(Until([&] { return sdk.Count("/health") >= 3; }));
    EXPECT_EQ(sdk.Count("/ready"), 2u) << "no Ready once one is taken";
    EXPECT_EQ(sdk.Count("/shutdown"), 0u) << "a Ready server waits for its players";
    Process& a = Player("a");
    Process& b = Player("b");
    ASSERT_TRUE(Until([&] { return gs.net().ConnectedClientsIds().size() == 2; }));
    h.Stop(a);
    ASSERT_TRUE(Until([&] { return gs.net().ConnectedClientsIds().size() == 1; }));
    // Gives a shutdown asked too early time to arrive; checking right after the disconnect could
    // miss it.
    h.Seconds(1);
    EXPECT_EQ(sdk.Count("/shutdown"), 0u) << "one player is still there";
    h.Stop(b);
    ASSERT_TRUE(Until([&] { return sdk.Count("/shutdown") == 1; }));
    h.Seconds(3);
    EXPECT_EQ(sdk.Count("/shutdown"), 1u);
}

TEST_F(AgonesSdkTest, AServerWithoutTheSettingCallsNothing) {
    Process& gs = GameServer(false);
    ASSERT_TRUE(Until([&] { return gs.net().IsListening(); }));
    h.Seconds(5);
    // Locked here because calls is read directly. Count() takes the same non-recursive mutex and
    // must not be called while it is held.
    std::lock_guard lock(sdk.mutex);
    EXPECT_TRUE(sdk.calls.empty());
}

TEST(AgonesSdkPort, TheSdkPortComesFromTheEnvironmentAndNothingElseIsTaken) {
    struct Case {
        const char* value;  // null: unset
        const char* url;
    };
    for (const Case& c : {Case{nullptr, "http://localhost:9358"}, Case{"9400", "http://localhost:9400"},
                          Case{"0", ""}, Case{"70000", ""}, Case{"94x", ""}, Case{"1@evil", ""}}) {
        if (c.value)
            setenv(server::AgonesSdk::kPortVariable, c.value, 1);
        else
            unsetenv(server::AgonesSdk::kPortVariable);
        EXPECT_EQ(server::AgonesSdk::BaseUrl(), c.url) << (c.value ? c.value : "unset");
    }
    unsetenv(server::AgonesSdk::kPortVariable);
}

}  // namespace
