/*
 * Builds a self-contained training host from a setup and a seed, and works out the distances used
 * to judge its play. The constructor makes a fresh data folder, creates the World on the caller's
 * clock, then hands BuildProcess a list of settings and a hook that connects the World to the
 * in-memory network. TargetRefusal can be asked once the caller has ticked the World far enough
 * for an agent to hold a piece. The destructor undoes this in reverse: World first, folder last.
 */
#include "app/TrainingWorld.h"

#include "app/Roles.h"
#include "core/AgentSettings.h"
#include "player/AgentSteering.h"
#include "player/PuzzlePieceSelectors.h"
#include "player/PuzzlerController.h"
#include "puzzle/Puzzle.h"
#include "puzzle/PuzzlePiece.h"

#include <agents/Agent.h>
#include <engine/GameObject.h>
#include <net/MemoryTransport.h>

#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <random>

namespace {

std::filesystem::path FreshDataDir(const std::string& name) {
    static int counter = 0;
    // The process id separates concurrent processes and the counter separates Worlds of one
    // process. A folder left by an earlier process with the same id is cleared before use.
    const auto dir = std::filesystem::temp_directory_path() / ("puzzler-train-" + std::to_string(::getpid()) +
                                                               "-" + name + "-" + std::to_string(++counter));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace

TrainingWorld::TrainingWorld(std::shared_ptr<engine::VirtualClock> clock, const TrainingSetup& setup,
                             std::uint64_t seed, const std::string& name)
    : dataDir_(FreshDataDir(name)), network_(clock, seed) {
    // Stays empty when the target is drawn from the seed, so TargetRefusal has nothing to compare
    // then. A target without a training piece name is kept as given.
    if (setup.mode == Korvel::GameManager::TrainingMode::PUZZLEPIECE && !setup.target.empty())
        target_ = PuzzlePieceSelectors::TrainingPieceName(setup.target).value_or(setup.target);
    engine::WorldOptions o;
    o.name = name;
    o.clock = clock;
    o.seed = seed;
    o.dataDir = dataDir_;
    world_ = std::make_unique<engine::World>(std::move(o));
    engine::World::Scope scope(*world_);
    LaunchOptions launch;
    launch.role = "Trainee";
    launch.logLevel = setup.logLevel;
    launch.sets = {{"trainingMode", std::string(Korvel::ToString(setup.mode))},
                   {"trainingPuzzlePiece", setup.mode == Korvel::GameManager::TrainingMode::PUZZLEPIECE
                                               ? (setup.target.empty() ? TargetOfSeed(seed) : setup.target)
                                               : std::string("DISABLED")}};
    // One match of the trainee and one agent on a 48-piece puzzle; the trainer itself decides.
    launch.sets.insert(launch.sets.end(), {{"useTestServer", "true"},
                                           {"mode", "NORMAL"},
                                           {"playersPerMatch", "2"},
                                           {"prefabLimit", "48"},
                                           {"agentModel", ""}});
    launch.sets.insert(launch.sets.end(), setup.sets.begin(), setup.sets.end());
    launch.externalTrainer = true;
    // The hook captures this and its transports refer to network_, so the object must stay at its
    // address; the deleted copy operations rule out moving it too.
    launch.installNetwork = [this](engine::World& w) {
        InstallNetwork(w, [this] { return std::make_unique<net::MemoryTransport>(network_); });
    };
    BuildProcess(*world_, launch);
    agents::Academy::Of(*world_).SetDeferred(true);
}

std::string TrainingWorld::TargetRefusal() {
    if (target_.empty())
        return {};
    engine::World::Scope scope(*world_);
    for (agents::Agent* a : academy().agents()) {
        const auto* c = a->gameObject().GetComponent<PuzzlerController>();
        if (!c || !c->puzzlePiece)
            continue;
        const std::string held = c->puzzlePiece->prefabId.Value().str();
        if (held != target_) {
            return "the training target " + target_ +
                   " is not among the pieces the board dealt knocks out (" +
                   std::to_string(c->board() ? c->board()->puzzle.size() : 0) +
                   " pieces; the agent was handed " + held + ")";
        }
    }
    return {};
}

TrainingWorld::~TrainingWorld() {
    world_.reset();  // before the network its transport uses
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dataDir_, ec);
}

std::string TargetOfSeed(std::uint64_t seed) {
    constexpr int kTrainingPieces = 48;
    // The standard fixes the output of mt19937_64, so taking the remainder directly gives the same
    // piece for a seed on every platform, which a library distribution would not promise. A
    // remainder of 7 ends the name in 07.
    const auto piece = static_cast<int>(std::mt19937_64(seed)() % kTrainingPieces);
    char name[40];
    std::snprintf(name, sizeof name, "PUZZLE_48___PUZZLE_PIECE_%02d", piece);
    return name;
}

FullMove FullMove::AtDefaultSpeed() {
    const float speed = AgentSettings{}.speed;
    const float per = AgentSteering::MovePerDelta(speed, engine::Time::kDefaultFixedDeltaTime);
    const engine::Vector2 up = AgentSteering::ActionToDelta({1, 1}, speed);
    const engine::Vector2 down = AgentSteering::ActionToDelta({-1, -1}, speed);
    return {std::abs(up.x) * per, std::abs(down.x) * per};
}

int ShortestPath(float dx, float dy, const FullMove& move) {
    auto axis = [&](float d) {
        const float full = d >= 0 ? move.positive : move.negative;
        // With positive 1 and negative 0.5, dx 2.5 takes 3 moves and dy -1 takes 2, so the path is
        // 3. A full move of zero counts as no moves instead of dividing by zero.
        return full > 0 ? static_cast<int>(std::ceil(std::abs(d) / full)) : 0;
    };
    return std::max(axis(dx), axis(dy));
}
