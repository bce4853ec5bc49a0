/*
 * Checks coroutine routines that a World's scheduler resumes frame by frame, and also the Prefs
 * store and the Event type. A routine starts on a Host component, runs to its first wait inside
 * StartRoutine and goes on during later frames; stopping it or destroying its owner ends it
 * together with the tasks it awaits. The tests advance time through the stepper and then look at
 * counters, logs or the scheduler's RoutineCount. Other threads reach routines through Post, whose
 * work runs in a frame.
 */
#include <engine/LogCapture.h>
#include <engine/World.h>

#include <gtest/gtest.h>

#include "support/TempDir.h"

#include "support/WorldStepper.h"

#include <fstream>
#include <thread>

namespace {

using engine::Task;
using engine::World;

// Each test gets a fresh world with an active scene and one object whose Host component owns the
// routines.
class SchedulerTest : public ::testing::Test {
  protected:
    testing_support::WorldStepper stepper;
    std::unique_ptr<World> world = stepper.MakeWorld("w");
    engine::GameObject* holder = nullptr;
    // Adds no behaviour; it exists because routines are started on a component.
    struct Host : engine::Component {};
    Host* host = nullptr;

    void SetUp() override {
        world->scenes().Register("S", [](World&) {});
        world->scenes().LoadSceneNow("S");
        holder = &world->CreateObject("holder");
        host = &holder->AddComponent<Host>();
    }
};

TEST_F(SchedulerTest, GameTimeWaitsFollowTheTimeScaleAndMillisecondWaitsDoNot) {
    std::vector<std::string> log;
    // A coroutine lambda reads its captures from the closure object, not from its own frame. The
    // closure is therefore a named local that outlives the routine's last resumption; calling a
    // temporary one would leave the captures dangling after the first wait. The other capturing
    // lambdas here follow the same rule.
    auto routine = [&]() -> Task<> {
        co_await engine::Wait(1.0);
        log.push_back("game");
    };
    auto delay = [&]() -> Task<> {
        co_await engine::WaitMs(1000);
        log.push_back("real");
    };
    host->StartRoutine(routine());
    host->StartRoutine(delay());
    world->time().timeScale = 0;
    // 1.1 s passes the 1000 ms wait, while a time scale of 0 keeps game time where it was.
    stepper.Seconds(1.1);
    EXPECT_EQ(log, std::vector<std::string>{"real"});
    world->time().timeScale = 1;
    // 0.98 s of game time is just short of the wait; the 0.05 s after it brings the total to 1.03
    // s and releases it.
    stepper.Seconds(0.98);
    EXPECT_EQ(log.size(), 1u);
    stepper.Seconds(0.05);
    EXPECT_EQ(log, (std::vector<std::string>{"real", "game"}));
}

TEST_F(SchedulerTest, RoutinesRunToTheirFirstWaitAtOnceAndYieldAFrameOnZeroWaits) {
    int steps = 0;
    auto loop = [&]() -> Task<> {
        while (true) {
            ++steps;
            co_await engine::Wait(0);
        }
    };
    host->StartRoutine(loop());
    EXPECT_EQ(steps, 1);
    stepper.Frame();
    stepper.Frame();
    // One step inside StartRoutine and one in each of two frames.
    EXPECT_EQ(steps, 3) << "a zero wait resumes once a frame, never in a loop within one frame";
}

TEST_F(SchedulerTest, NestedTasksReturnValuesAndPassExceptionsUp) {
    // Takes its argument by value, so the coroutine frame holds its own copy across the wait.
    auto inner = [](int x) -> Task<int> {
        co_await engine::NextFrame();
        co_return x * 2;
    };
    auto failing = []() -> Task<int> {
        co_await engine::NextFrame();
        throw std::runtime_error("inner failed");
    };
    int result = 0;
    std::string caught;
    auto outer = [&]() -> Task<> {
        result = co_await inner(21);
        try {
            co_await failing();
        } catch (const std::exception& e) {
            caught = e.what();
        }
    };
    host->StartRoutine(outer());
    // The two inner tasks wait for one frame each, one after the other; the third frame is slack.
    stepper.Frame();
    stepper.Frame();
    stepper.Frame();
    EXPECT_EQ(result, 42);
    EXPECT_EQ(caught, "inner failed");
    EXPECT_EQ(world->scheduler().RoutineCount(), 0u);
}

TEST_F(SchedulerTest, StoppingOrDestroyingTheOwnerEndsTheWholeChain) {
    int after = 0;
    auto child = [&]() -> Task<> {
        co_await engine::Wait(1);
        ++after;
    };
    auto parent = [&]() -> Task<> {
        co_await child();
        ++after;
    };
    auto id = host->StartRoutine(parent());
    EXPECT_TRUE(world->scheduler().IsRunning(id));
    host->StopRoutine(id);
    EXPECT_FALSE(world->scheduler().IsRunning(id));
    host->StartRoutine(parent());
    world->Destroy(*holder);
    stepper.Seconds(2);
    // The wait of 1 s would have ended within the 2 s stepped, so zero shows that neither the
    // stopped chain nor the one whose owner was destroyed went on, in child or parent.
    EXPECT_EQ(after, 0);
    EXPECT_EQ(world->scheduler().RoutineCount(), 0u);
}

TEST_F(SchedulerTest, StoppingAnOwnersRoutinesLeavesEveryOtherOwnersRunning) {
    auto& other = world->CreateObject("other").AddComponent<Host>();
    int ticks = 0, otherTicks = 0, quick = 0;
    // The reference parameter is kept in the coroutine frame, so the counters must outlive the
    // routines.
    auto counter = [](int& n) -> Task<> {
        for (;;) {
            co_await engine::NextFrame();
            ++n;
        }
    };
    auto once = [&]() -> Task<> {
        co_await engine::NextFrame();
        ++quick;
    };
    host->StartRoutine(counter(ticks));
    host->StartRoutine(once());
    other.StartRoutine(counter(otherTicks));
    stepper.Frame();
    stepper.Frame();
    EXPECT_EQ(quick, 1);
    // Three were started and the one that ran to its end has left the count.
    EXPECT_EQ(world->scheduler().RoutineCount(), 2u) << "the finished one is gone";
    host->StopAllRoutines();
    host->StopAllRoutines();  // nothing left of its own: harmless
    const int stoppedAt = ticks;
    stepper.Frame();
    EXPECT_EQ(ticks, stoppedAt);
    // Both counters had advanced equally before the stop, so the other owner's must now be exactly
    // one ahead.
    EXPECT_EQ(otherTicks, stoppedAt + 1);
    EXPECT_EQ(world->scheduler().RoutineCount(), 1u);
}

TEST_F(SchedulerTest, ARoutineMayStopItself) {
    int reached = 0;
    // Captured by reference because the id is known only once StartRoutine returns. The routine's
    // first stretch ends at its wait, so the id is assigned before the routine reads it.
    engine::RoutineId self = 0;
    auto routine = [&]() -> Task<> {
        co_await engine::NextFrame();
        // Stopping itself does not cut the running stretch short: the increment after it still
        // happens, and the routine ends at its next wait.
        host->StopRoutine(self);
        ++reached;
        co_await engine::NextFrame();
        ++reached;
    };
    self = host->StartRoutine(routine());
    stepper.Frame();
    stepper.Frame();
    EXPECT_EQ(reached, 1);
    EXPECT_EQ(world->scheduler().RoutineCount(), 0u);
}

TEST_F(SchedulerTest, AnExceptionLeavingARoutineIsLogged) {
    engine::log::Capture capture;
    auto routine = []() -> Task<> {
        co_await engine::NextFrame();
        throw std::runtime_error("routine blew up");
    };
    host->StartRoutine(routine());
    stepper.Frame();
    EXPECT_TRUE(capture.Contains("routine blew up"));
}

TEST_F(SchedulerTest, CompletionsAndPostedWorkResumeOnTheMainLoop) {
    engine::Completion<std::string> answer;
    std::string got;
    auto routine = [&]() -> Task<> { got = co_await answer; };
    host->StartRoutine(routine());
    // The worker merely queues the lambda; Set runs when the main loop takes it up. After the join
    // the work is certainly queued, yet the routine has not resumed until a frame passes.
    std::thread worker([&, sched = &world->scheduler()] { sched->Post([&] { answer.Set("from worker"); }); });
    worker.join();
    EXPECT_TRUE(got.empty());
    stepper.Frame();
    EXPECT_EQ(got, "from worker");

    bool flag = false;
    int woke = 0;
    auto waiter = [&]() -> Task<> {
        // The condition is tested again as frames pass, on this same thread, so a plain bool is
        // enough.
        co_await engine::WaitUntil([&] { return flag; });
        ++woke;
    };
    host->StartRoutine(waiter());
    stepper.Frame();
    EXPECT_EQ(woke, 0);
    flag = true;
    stepper.Frame();
    EXPECT_EQ(woke, 1);
}

TEST(Prefs, KeepValuesAcrossWorldsAndSetAsideADamagedFile) {
    auto dir = testing_support::FreshTempDir("prefs");
    {
        // The inner scope destroys this store before another one opens the same file.
        engine::Prefs p(dir / "prefs.json");
        p.SetFloat("speed", 7.5f);
        p.SetInt("count", 3);
        p.SetString("name", "ann");
    }
    engine::Prefs again(dir / "prefs.json");
    EXPECT_FLOAT_EQ(again.GetFloat("speed"), 7.5f);
    EXPECT_EQ(again.GetInt("count"), 3);
    EXPECT_EQ(again.GetString("name"), "ann");
    // The key exists, but with 7.5 as its value, so the caller's fallback comes back instead of a
    // truncated 7.
    EXPECT_EQ(again.GetInt("speed", -1), -1) << "a float is not read as an integer";
    EXPECT_FALSE(again.HasKey("missing"));

    // Numbers another program wrote that do not fit are left out, not wrapped or made infinite.
    {
        std::ofstream(dir / "prefs.json")
            << R"({"big": 5000000000, "huge": 1e300, "huger": 18446744073709551615, "ok": -2})";
    }
    // 5000000000 is above the 32-bit integer maximum of 2147483647 and 1e300 above the float
    // maximum of about 3.4e38. "ok" shows that the remaining entries of the file are kept.
    engine::Prefs outOfRange(dir / "prefs.json");
    EXPECT_FALSE(outOfRange.HasKey("big"));
    EXPECT_FALSE(outOfRange.HasKey("huge"));
    EXPECT_FALSE(outOfRange.HasKey("huger"));
    EXPECT_EQ(outOfRange.GetInt("ok"), -2);

    { std::ofstream(dir / "prefs.json") << "{ not json"; }
    // Set up before the store is opened, because the message comes while the file is being loaded.
    engine::log::Capture capture;
    engine::Prefs damaged(dir / "prefs.json");
    EXPECT_FLOAT_EQ(damaged.GetFloat("speed", 1.0f), 1.0f);
    EXPECT_TRUE(std::filesystem::exists(dir / "prefs.json.damaged"));
    EXPECT_TRUE(capture.Contains("damaged"));
}

TEST(Events, SubscribersMayLeaveWhileTheEventRuns) {
    engine::Event<int> e;
    std::vector<int> seen;
    // Declared ahead of the first callback, which captures it by reference, and filled in
    // afterwards.
    engine::Subscription second;
    auto first = e.Subscribe([&](int v) {
        seen.push_back(v);
        second.Reset();
    });
    second = e.Subscribe([&](int v) { seen.push_back(-v); });
    e.Invoke(1);
    e.Invoke(2);
    // The first callback drops the second subscription before its turn comes, so -1 does not
    // appear even for the event already running. The second Invoke resets it again without effect.
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    first.Reset();
    EXPECT_EQ(e.Count(), 0u);
}

}  // namespace
