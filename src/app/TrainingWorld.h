#pragma once
// One environment of the trainer and of `puzzler evaluate`: a Trainee host built as the executable builds
// its own process, on an in-memory network of its own and the trainer's virtual clock, with one match
// and one agent. Its academy defers decisions, so that the trainer answers every World's agents in one
// batch.

#include "core/GameManager.h"

#include <agents/Academy.h>

#include <engine/Time.h>
#include <engine/World.h>
#include <net/MemoryNetwork.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct TrainingSetup {
    Korvel::GameManager::TrainingMode mode = Korvel::GameManager::TrainingMode::PUZZLEPIECE;
    // The piece of piece training, by its target name; empty draws one of the 48 from the World's seed.
    std::string target;
    std::vector<std::pair<std::string, std::string>> sets;  // further --set values
    std::optional<std::string> logLevel;
};

class TrainingWorld {
  public:
    TrainingWorld(std::shared_ptr<engine::VirtualClock> clock, const TrainingSetup& setup, std::uint64_t seed,
                  const std::string& name);
    ~TrainingWorld();
    TrainingWorld(const TrainingWorld&) = delete;
    TrainingWorld& operator=(const TrainingWorld&) = delete;

    engine::World& world() { return *world_; }
    agents::Academy& academy() { return agents::Academy::Of(*world_); }
    // One frame; the caller advances the clock by one fixed step before it.
    void Tick() { world_->Tick(); }

    // For piece training on a target given: once the agent holds its first piece, the refusal of a
    // target that the board dealt did not hand it (a piece the board has not, or does not knock out),
    // else empty. Empty too while the agent holds nothing, and without a target.
    std::string TargetRefusal();

    // Seconds of one fixed step as the clock must advance for exactly one step per frame.
    static double StepSeconds() { return static_cast<double>(engine::Time::kDefaultFixedDeltaTime); }

  private:
    std::string target_;  // the piece id of the given target, or empty
    std::filesystem::path dataDir_;
    net::MemoryNetwork network_;
    std::unique_ptr<engine::World> world_;
};

// The piece-training target a World of this seed trains on when none is given.
std::string TargetOfSeed(std::uint64_t seed);

// The drag distance one physics step of a full action moves a held piece, on each side of an axis
// (rounding down makes the negative side one delta longer), at the agent's default speed.
struct FullMove {
    float positive = 0;
    float negative = 0;
    static FullMove AtDefaultSpeed();
};

// Fewest decisions that bring a piece home from `offset` (home minus here, board plane) when each axis
// moves at most one full move per decision: the larger of the two axes' counts.
int ShortestPath(float dx, float dy, const FullMove& move);
