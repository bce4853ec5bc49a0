// Game servers as real child processes: what the child is given and keeps, how its lines and its end
// reach the main loop, and how it is stopped.

#include "lobby/ProcessStarter.h"

#include <engine/World.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Collects what the starter's events report, in order of arrival. A test starts a child through
// Start, lets Until tick the world while the events fill these lists, and then checks them. The
// line lists keep no pid, so with several children running their output is told apart only by its
// text; ended keeps the pid, and its order shows which child was seen to end first.
struct Seen {
    std::vector<std::string> out, err, dropped;
    std::vector<std::pair<int, int>> ended;  // pid, status
};

class Starter : public ::testing::Test {
  protected:
    engine::World world;
    engine::World::Scope scope{world};
    ProcessStarter starter{world.scheduler()};
    Seen seen;

    // The events are set before any test starts a child, so no early line or exit is missed.
    void SetUp() override {
        GameServerEvents e;
        e.output = [this](int, const std::string& l) { seen.out.push_back(l); };
        e.error = [this](int, const std::string& l) { seen.err.push_back(l); };
        e.dropped = [this](int, const std::string& w) { seen.dropped.push_back(w); };
        e.exited = [this](int pid, int status) { seen.ended.emplace_back(pid, status); };
        starter.SetEvents(std::move(e));
    }
    // The behaviour is passed as the only settings file, so the child finds it as the value after
    // --settings. The remaining fields are fixed, which lets the first test compare the complete
    // argument list. Returns the child's pid.
    int Start(const std::string& behaviour) {
        GameServerLaunch launch;
        launch.program = LOBBY_CHILD;
        launch.settingsFiles = {behaviour};
        launch.port = 7800;
        launch.mode = Korvel::GameManager::Mode::BATTLE;
        launch.players = 2;
        launch.accessKey = "s3cret";
        return starter.Start(launch);
    }
    // Ticks the world before each check, because the children's events arrive through its loop;
    // sleeping alone would never fill seen. At the limit the condition is tested one last time and
    // its result returned, so a child that hangs fails the caller's assertion instead of blocking
    // the run.
    template <class F>
    bool Until(F&& done, std::chrono::milliseconds limit = 10s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            world.Tick();
            if (done())
                return true;
            std::this_thread::sleep_for(5ms);
        }
        return done();
    }
    bool Has(const std::vector<std::string>& lines, const std::string& line) const {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

TEST_F(Starter, TheChildGetsItsArgumentsTheKeyAloneInItsEnvironmentAndOnlyItsThreeStreams) {
    // An open descriptor of the lobby without close-on-exec, as a socket of a library might be.
    const int leaked = ::open("/dev/null", O_RDONLY);
    // open returns the lowest free descriptor. Were one of the standard streams closed here, the
    // leaked one could take its number and pass for a stream the child is meant to have.
    ASSERT_GE(leaked, 3);
    const int pid = Start("report");
    // Output is read only after the end was reported, so every line the child wrote has to arrive
    // by then.
    ASSERT_TRUE(Until([&] { return !seen.ended.empty(); }));
    ::close(leaked);
    EXPECT_EQ(seen.ended[0], std::make_pair(pid, 7));
    std::vector<std::string> args, env, fds;
    for (const std::string& l : seen.out) {
        if (l.starts_with("arg "))
            args.push_back(l.substr(4));
        if (l.starts_with("env "))
            env.push_back(l.substr(4));
        if (l.starts_with("fd "))
            fds.push_back(l.substr(3));
    }
    EXPECT_EQ(args,
              (std::vector<std::string>{"--settings", "report", "--role", "Server", "-port", "7800", "-mode",
                                        "BATTLE", "-players", "2", "-access", "env:PUZZLER_ACCESS"}));
    // One entry in all: the lobby's own variables, such as PATH, are not handed on.
    EXPECT_EQ(env, std::vector<std::string>{"PUZZLER_ACCESS=s3cret"});
    EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2"}));
    // The child's input is already at its end, so a read from it returns instead of waiting.
    EXPECT_TRUE(Has(seen.out, "stdin ends"));
}

TEST_F(Starter, OverlongLinesAreDroppedAndEveryOtherLineArrivesWhole) {
    const int pid = Start("junk");
    // This child keeps running after its output, so the wait is for lines and not for an end.
    ASSERT_TRUE(Until([&] { return seen.out.size() >= 3 && !seen.err.empty(); }));
    EXPECT_EQ(seen.dropped, std::vector<std::string>{"a line over 4096 bytes"});
    EXPECT_EQ(seen.out[0], "not json");
    EXPECT_EQ(seen.out[1], "{\"clientId\":\"one\"}");
    EXPECT_TRUE(seen.out[2].starts_with("{\"clientId\":5,"));
    EXPECT_EQ(seen.err, std::vector<std::string>{"something went wrong"});
    starter.Stop(pid, 5);
    ASSERT_TRUE(Until([&] { return !seen.ended.empty(); }));
    // A death by signal is reported as the shell does it, 128 plus the signal's number: 128 + 15 =
    // 143 for SIGTERM.
    EXPECT_EQ(seen.ended[0], std::make_pair(pid, 128 + SIGTERM));
    EXPECT_TRUE(Has(seen.out, "no end of line")) << "the last piece comes with the end";
}

TEST_F(Starter, AChildThatIgnoresSigtermIsKilledAfterTheGraceAndAKilledChildIsNoticedAtOnce) {
    const int stubborn = Start("stubborn");
    const int victim = Start("wait");
    // Waits for output from the children first, since a SIGTERM sent before the stubborn one has
    // begun to ignore it would simply end it.
    ASSERT_TRUE(Until([&] { return seen.out.size() == 2; }));
    const auto stopAt = std::chrono::steady_clock::now();
    // Stop must return without waiting out the grace; otherwise the kill below would come late and
    // the victim could not be the first to end.
    starter.Stop(stubborn, 0.3);
    ::kill(victim, SIGKILL);  // from outside, as an operator or the OOM killer would
    ASSERT_TRUE(Until([&] { return seen.ended.size() == 2; }));
    const auto took = std::chrono::steady_clock::now() - stopAt;
    EXPECT_EQ(seen.ended[0], std::make_pair(victim, 128 + SIGKILL));
    EXPECT_EQ(seen.ended[1], std::make_pair(stubborn, 128 + SIGKILL));
    // SIGKILL may follow only after the full 0.3 seconds of grace.
    EXPECT_GE(took, 300ms);
    EXPECT_FALSE(Start("wait") == 0);
    starter.StopAll(0.2);
    // Signal 0 sends nothing and only asks whether the process exists. A dead child that was not
    // waited for would still be found, so -1 shows it was reaped.
    EXPECT_EQ(::kill(victim, 0), -1) << "reaped: nothing of it is left";
}

// Start still returns a pid here. The failure comes back as events like those of any other child:
// a line on the error stream and the exit status 127, which shells use for a command not found.
TEST_F(Starter, AProgramThatCannotRunEndsAs127AndSaysSo) {
    GameServerLaunch launch;
    launch.program = "/nonexistent/puzzler";
    const int pid = starter.Start(launch);
    ASSERT_TRUE(Until([&] { return !seen.ended.empty(); }));
    EXPECT_EQ(seen.ended[0], std::make_pair(pid, 127));
    ASSERT_EQ(seen.err.size(), 1u);
    EXPECT_NE(seen.err[0].find("/nonexistent/puzzler cannot be run"), std::string::npos);
}

}  // namespace
