#pragma once
// The Trainee role's own training: one World in real time, its host on hostPort (a client may join and
// watch). The academy defers its decisions; each fixed step this service answers them with the learner's
// sampled actions and learns once a rollout is full. It writes the learner's outputs (app/
// TrainingLearner.h) every `traineeCheckpointSteps` decisions, when `traineeSteps` are done (and the
// process then quits) and when the process is asked to stop.

#include "app/TrainingLearner.h"

#include <engine/Event.h>
#include <engine/World.h>

#include <chrono>
#include <filesystem>

class SetupUI;

class TraineeTraining final : public engine::WorldService {
  public:
    // `options.steps` of 0 trains until the process stops; `checkpointSteps` of 0 writes only at the end.
    TraineeTraining(engine::World& world, const TrainOptions& options, long long checkpointSteps);

    void FixedStep(float dt) override;
    // Writes the outputs to options.out; false (and one log line) when they cannot be written.
    bool Save();

    const TrainingLearner& learner() const { return learner_; }

  private:
    engine::World& world_;
    TrainingLearner learner_;
    long long checkpointSteps_;
    long long nextCheckpoint_;
    bool done_ = false;
    std::chrono::steady_clock::time_point started_;
    engine::Subscription quitting_;
};

// Adds the training to a Trainee World, from its settings: the academy is made and deferred first, so
// that its requests of a step wait for this service's answer in the same step.
void InstallTraineeTraining(engine::World& world, const SetupUI& setup);
