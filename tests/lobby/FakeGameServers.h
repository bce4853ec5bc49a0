#pragma once
// A starter that starts nothing: it records each launch, hands out process ids and reports what the test
// says the game servers did, on the lobby's main loop as the process starter would.

#include "lobby/GameServerStarter.h"

#include <engine/Scheduler.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace lobby_test {

struct FakeGameServers {
    static constexpr int kFirstPid = 4000;

    std::vector<GameServerLaunch> launches;
    std::vector<int> pids;     // of the launches, in order
    std::vector<int> stopped;  // pids given to Stop, in order
    std::set<int> running;
    std::set<int> busyPorts;     // ports that PortFree calls taken
    bool failNextStart = false;  // Start throws
    bool endOnStop = true;       // a stopped server ends (SIGTERM) at once
    engine::Scheduler* mainLoop = nullptr;
    GameServerEvents events;
    int nextPid = kFirstPid;

    void End(int pid, int status) {
        mainLoop->Post([this, pid, status] {
            running.erase(pid);
            if (events.exited)
                events.exited(pid, status);
        });
    }
    void Output(int pid, const std::string& line) {
        mainLoop->Post([this, pid, line] {
            if (events.output)
                events.output(pid, line);
        });
    }
    void Dropped(int pid, const std::string& why) {
        mainLoop->Post([this, pid, why] {
            if (events.dropped)
                events.dropped(pid, why);
        });
    }
    int LastPid() const { return pids.empty() ? 0 : pids.back(); }
};

class FakeStarter final : public GameServerStarter {
  public:
    explicit FakeStarter(FakeGameServers& servers) : s_(servers) {
        s_.mainLoop = &engine::Scheduler::Current();
    }
    void SetEvents(GameServerEvents events) override { s_.events = std::move(events); }
    int Start(const GameServerLaunch& launch) override {
        if (s_.failNextStart) {
            s_.failNextStart = false;
            throw GameServerStartError("fork failed: out of processes");
        }
        const int pid = s_.nextPid++;
        s_.launches.push_back(launch);
        s_.pids.push_back(pid);
        s_.running.insert(pid);
        return pid;
    }
    void Stop(int pid, double) override {
        s_.stopped.push_back(pid);
        if (s_.endOnStop && s_.running.count(pid))
            s_.End(pid, 0);
    }
    void StopAll(double) override {
        s_.events = {};
        s_.running.clear();
    }
    bool PortFree(int port) override { return !s_.busyPorts.count(port); }

  private:
    FakeGameServers& s_;
};

}  // namespace lobby_test
