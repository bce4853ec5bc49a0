/*
 * Trains the policy from inside a running World, one fixed step at a time. InstallTraineeTraining
 * turns the settings into TrainOptions and adds the service, whose constructor defers the academy
 * and routes episode ends to the learner. FixedStep hands the pending decisions to the learner,
 * then learns, saves or finishes as the decision count passes its thresholds. The budget path and
 * the quit handler share done_, so whichever comes first makes the last update and write, and
 * later steps do nothing.
 */
#include "app/TraineeTraining.h"

#include "core/SetupUI.h"

#include <agents/Academy.h>

#include <engine/Log.h>

namespace {

// Decisions and episode ends must carry the same number: the learner finds an agent's track by
// World number and agent id.
constexpr int kTraineeWorld = 0;

}  // namespace

TraineeTraining::TraineeTraining(engine::World& world, const TrainOptions& options, long long checkpointSteps)
    : world_(world),
      learner_(options),
      checkpointSteps_(checkpointSteps),
      nextCheckpoint_(checkpointSteps > 0 ? checkpointSteps : -1),
      started_(std::chrono::steady_clock::now()) {
    agents::Academy& academy = agents::Academy::Of(world);
    academy.SetDeferred(true);
    academy.episodeEnded = [this](const agents::EpisodeEnd& e) { learner_.EpisodeEnded(kTraineeWorld, e); };
    // Asked to stop (SIGINT, SIGTERM): what the rollout holds is learnt from, then written.
    quitting_ = world.application().quitting.Subscribe([this] {
        if (done_)
            return;
        done_ = true;
        learner_.Learn();
        Save();
    });
}

void TraineeTraining::FixedStep(float) {
    if (done_)
        return;
    agents::Academy* academy = agents::Academy::Find(world_);
    if (!academy)
        return;
    const TrainingLearner::Source source{kTraineeWorld, academy};
    // With nothing answered the decision count has not moved, so no threshold below can be newly
    // reached.
    if (learner_.Decide({&source, 1}) == 0)
        return;
    // An update of a rollout takes about a frame on the main loop, once every rolloutSteps decisions.
    if (learner_.RolloutFull())
        learner_.Learn();
    const long long decisions = learner_.decisions();
    // A checkpoint writes the policy as of the last update, without learning first. With an
    // interval of 1000, a count of 1003 saves and moves the mark to 2000, not 2003.
    if (nextCheckpoint_ > 0 && decisions >= nextCheckpoint_) {
        Save();
        nextCheckpoint_ += checkpointSteps_;
    }
    const long long budget = learner_.options().steps;
    if (budget > 0 && decisions >= budget) {
        // The partly filled rollout is learnt from before the last write; the World quits even
        // when that write fails.
        learner_.Learn();
        done_ = true;
        if (Save())
            engine::log::Info("Trainee: trained {} decisions, {} episodes", decisions, learner_.episodes());
        world_.Quit(0);
    }
}

bool TraineeTraining::Save() {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    const TrainResult r = learner_.Write(learner_.options().out, seconds);
    if (!r.error.empty()) {
        engine::log::Error("Trainee: the model cannot be written: {}", r.error);
        return false;
    }
    engine::log::Info("Trainee: model written to {} after {} decisions (success {:.2f} spl {:.2f})",
                      learner_.options().out.string(), r.steps, r.success, r.spl);
    return true;
}

void InstallTraineeTraining(engine::World& world, const SetupUI& setup) {
    if (setup.traineeOut.empty() || setup.trainingMode == Korvel::GameManager::TrainingMode::DISABLED) {
        engine::log::Info("Trainee: no training (trainingMode {}, traineeOut \"{}\")",
                          Korvel::ToString(setup.trainingMode), setup.traineeOut);
        return;
    }
    TrainOptions options;
    options.worlds = 1;
    options.steps = setup.traineeSteps;
    options.setup.mode = setup.trainingMode;
    const std::filesystem::path out(setup.traineeOut);
    options.out = out.is_absolute() ? out : world.dataDir() / out;
    agents::Academy::Of(world);
    world.AddService(std::make_unique<TraineeTraining>(world, options, setup.traineeCheckpointSteps));
}
