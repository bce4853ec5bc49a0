#pragma once
// Game servers as child processes of the lobby: fork and execve with an argument vector (no shell), an
// environment holding only the access key, and nothing of the lobby's open files but three pipes. One
// reader thread polls every child's output and its pidfd and posts lines and ends to the main loop.
// Signals go by pidfd, so a process id that the system has given to another process is never hit.

#include "lobby/GameServerStarter.h"

#include <engine/Scheduler.h>

#include <memory>

class ProcessStarter final : public GameServerStarter {
  public:
    explicit ProcessStarter(engine::Scheduler& mainLoop);
    ~ProcessStarter() override;  // stops every child (StopAll with a short grace)

    void SetEvents(GameServerEvents events) override;
    int Start(const GameServerLaunch& launch) override;
    void Stop(int pid, double graceSeconds) override;
    void StopAll(double graceSeconds) override;
    bool PortFree(int port) override;

  private:
    struct State;
    std::shared_ptr<State> state_;
};
