#include "app/Trainer.h"

#include "app/TrainingCurve.h"
#include "player/PuzzlePieceSelectors.h"
#include "puzzle/PuzzleAssets.h"

#include <agents/Gae.h>
#include <agents/Model.h>
#include <agents/PpoLearner.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <memory>

namespace {

constexpr int kObservationSize = 4;
constexpr int kActionSize = 2;
// The shipped puzzles whose piece ids the training targets name.
// Frames a World's agent may go without a decision before the World is replaced: the level change of
// an episode start takes a few seconds of game time.
constexpr int kMostIdleFrames = 60 * 60;
constexpr const char* kTargetPuzzles[] = {"puzzle_48_a", "puzzle_48_b"};

// One agent's transitions of the current rollout and the one whose reward is still to come.
struct Track {
    struct Open {
        std::vector<float> observation, action;
        float logProb = 0, value = 0;
    };
    std::optional<Open> open;
    std::vector<agents::Transition> steps;
    std::vector<float> observations, actions, logProbs;
    // The episode so far, for the figures.
    float episodeReturn = 0;
    int decisions = 0;
    int shortest = 0;
};

// The figures of the last kFigureEpisodes episodes, for each row of the curve.
constexpr size_t kFigureEpisodes = 20;
struct EpisodeFigures {
    struct Episode {
        bool placed;
        double ret, spl;
    };
    std::deque<Episode> last;
    void Add(bool placed, double ret, double spl) {
        last.push_back({placed, ret, spl});
        if (last.size() > kFigureEpisodes)
            last.pop_front();
    }
    double Mean(double Episode::*field) const {
        double sum = 0;
        for (const Episode& e : last)
            sum += e.*field;
        return last.empty() ? 0.0 : sum / static_cast<double>(last.size());
    }
    double Success() const {
        double n = 0;
        for (const Episode& e : last)
            n += e.placed ? 1 : 0;
        return last.empty() ? 0.0 : n / static_cast<double>(last.size());
    }
};

class TrainerRun {
  public:
    explicit TrainerRun(const TrainOptions& o)
        : options_(o),
          move_(FullMove::AtDefaultSpeed()),
          learner_(kObservationSize, kActionSize, Settings(o)) {}

    TrainResult Run();

  private:
    static agents::PpoSettings Settings(const TrainOptions& o) {
        agents::PpoSettings s = o.ppo;
        s.seed = o.seed;
        s.learningRate = o.learningRate;
        return s;
    }
    float Potential(std::span<const float> obs) const {
        if (options_.potential == TrainOptions::Potential::Planar) {
            const float planar = obs[3] * std::sqrt(obs[0] * obs[0] + obs[1] * obs[1]);
            return -planar / move_.positive;
        }
        auto axis = [&](float d) { return std::abs(d) / (d >= 0 ? move_.positive : move_.negative); };
        return -(axis(obs[0] * obs[3]) + axis(obs[1] * obs[3]));
    }
    void Close(Track& t, float reward, bool terminal, bool cut, float nextValue) {
        agents::Transition tr;
        tr.reward = reward;
        tr.value = t.open->value;
        tr.terminal = terminal;
        tr.cut = cut;
        tr.nextValue = nextValue;
        t.steps.push_back(tr);
        t.observations.insert(t.observations.end(), t.open->observation.begin(), t.open->observation.end());
        t.actions.insert(t.actions.end(), t.open->action.begin(), t.open->action.end());
        t.logProbs.push_back(t.open->logProb);
        ++collected_;
    }
    float ShapingGamma() const { return options_.shapingGamma.value_or(options_.gamma); }
    void EpisodeEnded(int world, const agents::EpisodeEnd& end);
    void Learn();

    TrainOptions options_;
    FullMove move_;
    agents::PpoLearner learner_;
    std::map<std::pair<int, std::uint64_t>, Track> tracks_;
    std::vector<Track> retired_;  // tracks of replaced Worlds, learnt from at the next update
    long long collected_ = 0;
    long long decisions_ = 0;
    long long episodes_ = 0;
    EpisodeFigures window_;
    struct Row {
        long long steps, episodes;
        double ret, success, spl;
    };
    std::vector<Row> rows_;
};

void TrainerRun::EpisodeEnded(int world, const agents::EpisodeEnd& end) {
    auto it = tracks_.find({world, end.agentId});
    if (it == tracks_.end() || !it->second.open)
        return;
    Track& t = it->second;
    const float phi = Potential(t.open->observation);
    t.episodeReturn += end.reward;
    if (end.interrupted) {
        float next = t.open->value, shaping = 0;
        if (end.observation.size() == kObservationSize) {
            learner_.Values(end.observation, std::span<float>(&next, 1));
            shaping = ShapingGamma() * Potential(end.observation) - phi;
        }
        Close(t, options_.rewardScale * (end.reward + shaping), false, true, next);
    } else {
        Close(t, options_.rewardScale * (end.reward - phi), true, false, 0);
    }
    t.open.reset();
    const bool placed = !end.interrupted;
    const double spl = placed ? static_cast<double>(t.shortest) / std::max(t.decisions, t.shortest) : 0.0;
    window_.Add(placed, t.episodeReturn, spl);
    ++episodes_;
    t.episodeReturn = 0;
    t.decisions = 0;
}

void TrainerRun::Learn() {
    agents::PpoBatch batch;
    std::vector<Track*> all;
    for (auto& [key, t] : tracks_)
        all.push_back(&t);
    for (Track& t : retired_)
        all.push_back(&t);
    for (Track* tp : all) {
        Track& t = *tp;
        if (t.steps.empty())
            continue;
        // An episode still under way goes on from the state of its open decision.
        if (!t.steps.back().terminal && !t.steps.back().cut)
            t.steps.back().nextValue = t.open ? t.open->value : 0.0f;
        std::vector<float> adv(t.steps.size()), ret(t.steps.size());
        agents::ComputeGae(t.steps, options_.gamma, options_.lambda, adv, ret);
        batch.observations.insert(batch.observations.end(), t.observations.begin(), t.observations.end());
        batch.actions.insert(batch.actions.end(), t.actions.begin(), t.actions.end());
        batch.logProbs.insert(batch.logProbs.end(), t.logProbs.begin(), t.logProbs.end());
        batch.advantages.insert(batch.advantages.end(), adv.begin(), adv.end());
        batch.returns.insert(batch.returns.end(), ret.begin(), ret.end());
        t.steps.clear();
        t.observations.clear();
        t.actions.clear();
        t.logProbs.clear();
    }
    retired_.clear();
    learner_.Update(batch);
    learner_.UpdateNormalizer(batch.observations);
    collected_ = 0;
    rows_.push_back({decisions_, episodes_, window_.Mean(&EpisodeFigures::Episode::ret), window_.Success(),
                     window_.Mean(&EpisodeFigures::Episode::spl)});
}

TrainResult TrainerRun::Run() {
    TrainResult result;
    auto clock = std::make_shared<engine::VirtualClock>();
    std::vector<std::unique_ptr<TrainingWorld>> worlds(static_cast<size_t>(options_.worlds));
    std::vector<int> idleFrames(worlds.size(), 0);
    std::uint64_t nextSeed = options_.seed * 1000;
    auto build = [&](int i) {
        worlds[i] =
            std::make_unique<TrainingWorld>(clock, options_.setup, ++nextSeed, "train-" + std::to_string(i));
        worlds[i]->academy().episodeEnded = [this, i](const agents::EpisodeEnd& e) { EpisodeEnded(i, e); };
        idleFrames[i] = 0;
    };
    // A World whose agent goes without a piece this long is replaced by one of the next seed; its
    // episodes so far count as cut where they stand.
    auto replace = [&](int i) {
        for (auto it = tracks_.begin(); it != tracks_.end();) {
            if (it->first.first != i) {
                ++it;
                continue;
            }
            Track& t = it->second;
            if (t.open)
                Close(t, 0, false, true, t.open->value);
            retired_.push_back(std::move(t));
            it = tracks_.erase(it);
        }
        worlds[i].reset();
        build(i);
    };
    for (int i = 0; i < options_.worlds; ++i)
        build(i);
    const auto started = std::chrono::steady_clock::now();
    std::vector<float> obs, actions, logProbs, values;
    struct Slot {
        int world;
        size_t first, count;
    };
    std::vector<Slot> slots;
    while (decisions_ < options_.steps) {
        clock->Advance(TrainingWorld::StepSeconds());
        obs.clear();
        slots.clear();
        for (int i = 0; i < options_.worlds; ++i) {
            worlds[i]->Tick();
            const auto& pending = worlds[i]->academy().Pending();
            idleFrames[i] = pending.empty() ? idleFrames[i] + 1 : 0;
            if (idleFrames[i] > kMostIdleFrames) {
                replace(i);
                continue;
            }
            const auto rows = worlds[i]->academy().PendingObservations();
            slots.push_back({i, obs.size() / kObservationSize, pending.size()});
            obs.insert(obs.end(), rows.begin(), rows.end());
        }
        const size_t batch = obs.size() / kObservationSize;
        if (batch == 0)
            continue;
        actions.resize(batch * kActionSize);
        logProbs.resize(batch);
        values.resize(batch);
        learner_.Act(obs, true, actions, logProbs, values);
        for (const Slot& s : slots) {
            const auto& pending = worlds[s.world]->academy().Pending();
            for (size_t k = 0; k < s.count; ++k) {
                const size_t row = s.first + k;
                const std::span<const float> o(obs.data() + row * kObservationSize, kObservationSize);
                Track& t = tracks_[{s.world, pending[k].agentId}];
                if (t.open) {
                    const float shaping = ShapingGamma() * Potential(o) - Potential(t.open->observation);
                    Close(t, options_.rewardScale * (pending[k].reward + shaping), false, false, 0);
                    t.episodeReturn += pending[k].reward;
                }
                if (t.decisions == 0)
                    t.shortest = ShortestPath(o[0] * o[3], o[1] * o[3], move_);
                ++t.decisions;
                t.open = Track::Open{
                    {o.begin(), o.end()},
                    {actions.begin() + row * kActionSize, actions.begin() + (row + 1) * kActionSize},
                    logProbs[row],
                    values[row]};
            }
            worlds[s.world]->academy().Act(
                std::span<const float>(actions).subspan(s.first * kActionSize, s.count * kActionSize),
                kActionSize);
        }
        decisions_ += static_cast<long long>(batch);
        if (collected_ >= options_.rolloutSteps)
            Learn();
    }
    if (collected_ > 0)
        Learn();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    worlds.clear();

    result.steps = decisions_;
    result.episodes = episodes_;
    if (!rows_.empty()) {
        result.success = rows_.back().success;
        result.spl = rows_.back().spl;
    }
    const std::filesystem::path base = options_.out;
    auto with = [&](const char* ext) {
        std::filesystem::path p = base;
        p.replace_extension(ext);
        return p;
    };
    try {
        if (base.has_parent_path())
            std::filesystem::create_directories(base.parent_path());
        agents::SaveModel(learner_.Export(), with(".pt"));
        std::ofstream csv(with(".csv"));
        csv << "steps,episodes,return,success,spl\n";
        std::vector<CurvePoint> curve;
        for (const Row& r : rows_) {
            char line[160];
            std::snprintf(line, sizeof line, "%lld,%lld,%.6f,%.6f,%.6f\n", r.steps, r.episodes, r.ret,
                          r.success, r.spl);
            csv << line;
            curve.push_back({static_cast<double>(r.steps), r.success, r.spl});
        }
        if (!csv)
            throw std::runtime_error(with(".csv").string() + ": cannot be written");
        WriteCurvePng(curve, with(".png"));
        nlohmann::ordered_json j;
        j["seed"] = options_.seed;
        j["settings"] = {
            {"steps", options_.steps},
            {"worlds", options_.worlds},
            {"threads", options_.threads},
            {"mode", std::string(Korvel::ToString(options_.setup.mode))},
            {"target", options_.setup.target},
            {"rolloutSteps", options_.rolloutSteps},
            {"gamma", options_.gamma},
            {"lambda", options_.lambda},
            {"rewardScale", options_.rewardScale},
            {"learningRate", options_.learningRate},
            {"potential", options_.potential == TrainOptions::Potential::Axes ? "axes" : "planar"},
            {"shapingGamma", ShapingGamma()},
            {"epochs", options_.ppo.epochs},
            {"minibatch", options_.ppo.minibatch},
            {"initialLogStd", options_.ppo.initialLogStd},
            {"entropy", options_.ppo.entropyCoefficient},
            {"hidden", options_.ppo.hiddenUnits},
            {"observationScale", options_.ppo.observationScale}};
        j["figures"] = {{"steps", result.steps},
                        {"episodes", result.episodes},
                        {"success", result.success},
                        {"spl", result.spl},
                        {"seconds", seconds}};
        std::ofstream(with(".json")) << j.dump(2) << "\n";
    } catch (const std::exception& e) {
        result.error = e.what();
    }
    return result;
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
    TrainerRun run(options);
    return run.Run();
}
