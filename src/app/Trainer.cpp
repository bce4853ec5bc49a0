#include "app/Trainer.h"

#include "player/PuzzlePieceSelectors.h"
#include "puzzle/PuzzleAssets.h"

#include <agents/Model.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace {

// Frames a World's agent may go without a decision before the World is replaced: the level change of
// an episode start takes a few seconds of game time.
constexpr int kMostIdleFrames = 60 * 60;
// The shipped puzzles whose piece ids the training targets name.
constexpr const char* kTargetPuzzles[] = {"puzzle_48_a", "puzzle_48_b"};

// The Worlds of one run, stepped in lockstep on one virtual clock.
TrainResult RunLockstep(const TrainOptions& options) {
    TrainingLearner learner(options);
    auto clock = std::make_shared<engine::VirtualClock>();
    std::vector<std::unique_ptr<TrainingWorld>> worlds(static_cast<size_t>(options.worlds));
    std::vector<int> idleFrames(worlds.size(), 0);
    std::vector<bool> targetChecked(worlds.size(), false);
    std::uint64_t nextSeed = options.seed * 1000;
    auto build = [&](int i) {
        worlds[i] =
            std::make_unique<TrainingWorld>(clock, options.setup, ++nextSeed, "train-" + std::to_string(i));
        worlds[i]->academy().episodeEnded = [&learner, i](const agents::EpisodeEnd& e) {
            learner.EpisodeEnded(i, e);
        };
        idleFrames[i] = 0;
        targetChecked[i] = false;
    };
    for (int i = 0; i < options.worlds; ++i)
        build(i);
    const auto started = std::chrono::steady_clock::now();
    std::vector<TrainingLearner::Source> sources;
    while (learner.decisions() < options.steps) {
        clock->Advance(TrainingWorld::StepSeconds());
        sources.clear();
        for (int i = 0; i < options.worlds; ++i) {
            worlds[i]->Tick();
            idleFrames[i] = worlds[i]->academy().Pending().empty() ? idleFrames[i] + 1 : 0;
            // A World whose agent goes without a piece this long is replaced by one of the next seed.
            if (idleFrames[i] > kMostIdleFrames) {
                learner.RetireWorld(i);
                worlds[i].reset();
                build(i);
                continue;
            }
            if (!targetChecked[i] && !worlds[i]->academy().Pending().empty()) {
                // The shipped layouts have every target; the board dealt may not hand it over.
                const std::string refusal = worlds[i]->TargetRefusal();
                if (!refusal.empty())
                    return TrainResult{refusal};
                targetChecked[i] = true;
            }
            sources.push_back({i, &worlds[i]->academy()});
        }
        learner.Decide(sources);
        if (learner.RolloutFull())
            learner.Learn();
    }
    learner.Learn();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    worlds.clear();
    return learner.Write(options.out, seconds);
}

}  // namespace

std::string CheckTrainingTarget(const std::filesystem::path& dataRoot, const std::string& target) {
    const auto parsed = Korvel::ParseTrainingPuzzlePieces(target);
    if (!parsed)
        return "the training target " + target + " is not a TrainingPuzzlePieces name";
    const auto id = PuzzlePieceSelectors::TrainingPieceName(target);
    if (!id)
        return "the training target " + target + " names no piece";
    for (const char* puzzleId : kTargetPuzzles) {
        const auto layout = puzzle::LoadPuzzScriptable(dataRoot, puzzleId);
        if (!layout)
            return std::string("the puzzle ") + puzzleId + " of the training targets is missing";
        const auto& pieces = layout->puzzle.puzzPieces;
        if (std::none_of(pieces.begin(), pieces.end(), [&](const PuzzPiece& p) { return p.prefabId == *id; }))
            return "the training target " + target + " (" + *id + ") is no piece of " + puzzleId;
    }
    return {};
}

TrainResult Train(const TrainOptions& options) {
    if (options.setup.mode == Korvel::GameManager::TrainingMode::PUZZLEPIECE &&
        !options.setup.target.empty()) {
        const std::string refusal = CheckTrainingTarget(engine::DefaultResourceRoot(), options.setup.target);
        if (!refusal.empty())
            return TrainResult{refusal};
    }
    if (options.worlds < 1 || options.steps < 1 || options.out.empty())
        return TrainResult{"train needs --worlds and --steps of 1 or more and --out FILE.pt"};
    agents::SetTensorThreads(options.threads);
    return RunLockstep(options);
}
