/*
 * Turns the decisions of many agents into PPO updates and writes the results. Decide samples an
 * action for each pending decision and holds it open in the agent's track; the agent's next
 * request, or EpisodeEnded, brings the reward that closes it into a transition. Learn gathers the
 * closed transitions of all tracks into one batch, updates the policy and adds a row of figures,
 * which Write later puts out. RetireWorld sets a World's tracks aside so that a replacement can
 * reuse its number.
 */
#include "app/TrainingLearner.h"

#include "app/TrainingCurve.h"

#include <agents/Gae.h>
#include <agents/Model.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace {

constexpr int kObservationSize = 4;
constexpr int kActionSize = 2;
// The figures of each row of the curve are those of the last this many episodes.
constexpr size_t kFigureEpisodes = 20;

agents::PpoSettings LearnerSettings(const TrainOptions& o) {
    agents::PpoSettings s = o.ppo;
    s.seed = o.seed;
    s.learningRate = o.learningRate;
    return s;
}

}  // namespace

TrainingLearner::TrainingLearner(const TrainOptions& options)
    : options_(options),
      move_(FullMove::AtDefaultSpeed()),
      learner_(kObservationSize, kActionSize, LearnerSettings(options)) {}

// Multiplying the direction (obs[0], obs[1]) by the distance obs[3] gives the planar offset. The
// result is 0 at home and falls with distance: if a full move were 0.5 forwards and 0.4 backwards,
// an offset of (1, -0.8) would give -(2 + 2) = -4 per axis. The planar form divides by the
// positive move whatever the direction.
float TrainingLearner::Potential(std::span<const float> obs) const {
    if (options_.potential == TrainOptions::Potential::Planar) {
        const float planar = obs[3] * std::sqrt(obs[0] * obs[0] + obs[1] * obs[1]);
        return -planar / move_.positive;
    }
    auto axis = [&](float d) { return std::abs(d) / (d >= 0 ? move_.positive : move_.negative); };
    return -(axis(obs[0] * obs[3]) + axis(obs[1] * obs[3]));
}

// Needs an open decision and leaves it in place; the caller then replaces or resets it. Steps,
// observations, actions and log-probabilities grow together, one entry per transition, and Learn
// relies on that alignment.
void TrainingLearner::Close(Track& t, float reward, bool terminal, bool cut, float nextValue) {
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

size_t TrainingLearner::Decide(std::span<const Source> sources) {
    obs_.clear();
    struct Slot {
        const Source* source;
        size_t first, count;
    };
    std::vector<Slot> slots;
    for (const Source& s : sources) {
        const auto rows = s.academy->PendingObservations();
        const size_t count = s.academy->Pending().size();
        if (count == 0)
            continue;
        // Remembers which rows of the shared batch belong to this source: with 3 and then 2
        // pending decisions, the slots start at rows 0 and 3 and the batch has 5.
        slots.push_back({&s, obs_.size() / kObservationSize, count});
        obs_.insert(obs_.end(), rows.begin(), rows.end());
    }
    const size_t batch = obs_.size() / kObservationSize;
    if (batch == 0)
        return 0;
    actions_.resize(batch * kActionSize);
    logProbs_.resize(batch);
    values_.resize(batch);
    learner_.Act(obs_, true, actions_, logProbs_, values_);
    for (const Slot& s : slots) {
        const auto& pending = s.source->academy->Pending();
        for (size_t k = 0; k < s.count; ++k) {
            const size_t row = s.first + k;
            const std::span<const float> o(obs_.data() + row * kObservationSize, kObservationSize);
            Track& t = tracks_[{s.source->world, pending[k].agentId}];
            // The reward arriving with this request was earned by the previous decision, so that
            // one is closed now. With a shaping discount of 1, a potential going from -4 to -3
            // adds 1 to the reward before scaling.
            if (t.open) {
                const float shaping = ShapingGamma() * Potential(o) - Potential(t.open->observation);
                Close(t, options_.rewardScale * (pending[k].reward + shaping), false, false, 0);
                t.episodeReturn += pending[k].reward;
            }
            // The first decision of an episode fixes the shortest path from its starting offset,
            // which the spl figure is measured against.
            if (t.decisions == 0)
                t.shortest = ShortestPath(o[0] * o[3], o[1] * o[3], move_);
            ++t.decisions;
            // The log-probability and value are kept from the moment of sampling, even if an
            // update comes before this decision is closed.
            t.open = Open{{o.begin(), o.end()},
                          {actions_.begin() + row * kActionSize, actions_.begin() + (row + 1) * kActionSize},
                          logProbs_[row],
                          values_[row]};
        }
        // Actions go back in the order of the academy's pending list, which was read in full
        // above.
        s.source->academy->Act(
            std::span<const float>(actions_).subspan(s.first * kActionSize, s.count * kActionSize),
            kActionSize);
    }
    decisions_ += static_cast<long long>(batch);
    return batch;
}

void TrainingLearner::EpisodeEnded(int world, const agents::EpisodeEnd& end) {
    auto it = tracks_.find({world, end.agentId});
    // An end with no open decision has no transition to take its reward, and is left out of the
    // figures too.
    if (it == tracks_.end() || !it->second.open)
        return;
    Track& t = it->second;
    const float phi = Potential(t.open->observation);
    t.episodeReturn += end.reward;
    if (end.interrupted) {
        // A cut episode goes on in value terms from its last state. When no full observation came
        // with the end, the open decision's own value stands in and no shaping is added.
        float next = t.open->value, shaping = 0;
        if (end.observation.size() == kObservationSize) {
            learner_.Values(end.observation, std::span<float>(&next, 1));
            shaping = ShapingGamma() * Potential(end.observation) - phi;
        }
        Close(t, options_.rewardScale * (end.reward + shaping), false, true, next);
    } else {
        // A finished episode ends at potential 0 by definition, so the shaping is 0 - phi: a last
        // potential of -0.5 adds 0.5.
        Close(t, options_.rewardScale * (end.reward - phi), true, false, 0);
    }
    // Without this, the first decision of the next episode would close a transition across the
    // boundary.
    t.open.reset();
    const bool placed = !end.interrupted;
    // A shortest path of 6 done in 8 decisions gives 0.75; taking the larger divisor caps the
    // figure at 1 when the agent needed fewer than estimated.
    const double spl = placed ? static_cast<double>(t.shortest) / std::max(t.decisions, t.shortest) : 0.0;
    last_.push_back({placed, t.episodeReturn, spl});
    if (last_.size() > kFigureEpisodes)
        last_.pop_front();
    ++episodes_;
    t.episodeReturn = 0;
    t.decisions = 0;
}

void TrainingLearner::RetireWorld(int world) {
    for (auto it = tracks_.begin(); it != tracks_.end();) {
        if (it->first.first != world) {
            ++it;
            continue;
        }
        Track& t = it->second;
        // No further reward will come, so the open decision closes with 0 and continues from its
        // own value. The episode enters neither the episode count nor the figures.
        if (t.open)
            Close(t, 0, false, true, t.open->value);
        retired_.push_back(std::move(t));
        it = tracks_.erase(it);
    }
}

TrainingLearner::Row TrainingLearner::CurrentRow() const {
    double ret = 0, spl = 0, placed = 0;
    for (const Episode& e : last_) {
        ret += e.ret;
        spl += e.spl;
        placed += e.placed ? 1 : 0;
    }
    // The returns averaged here are the agents' own rewards, without shaping or scaling; the 1
    // covers the time before any episode has ended.
    const double n = last_.empty() ? 1.0 : static_cast<double>(last_.size());
    return {decisions_, episodes_, ret / n, placed / n, spl / n};
}

void TrainingLearner::Learn() {
    if (collected_ == 0)
        return;
    agents::PpoBatch batch;
    std::vector<Track*> all;
    for (auto& [key, t] : tracks_)
        all.push_back(&t);
    for (Track& t : retired_)
        all.push_back(&t);
    for (Track* tp : all) {
        Track& t = *tp;
        // Only a track's last transition can lack a next value. Its open decision is not part of
        // this batch and closes into the next rollout.
        if (t.steps.empty())
            continue;
        // An episode still under way goes on from the state of its open decision.
        if (!t.steps.back().terminal && !t.steps.back().cut)
            t.steps.back().nextValue = t.open ? t.open->value : 0.0f;
        std::vector<float> adv(t.steps.size()), ret(t.steps.size());
        // Advantages are computed per track, because only there do successive transitions follow
        // from each other.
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
    // Cleared only after the loop, since `all` points into it.
    retired_.clear();
    learner_.Update(batch);
    // The normaliser takes in these observations only once the policy has learnt from them.
    learner_.UpdateNormalizer(batch.observations);
    collected_ = 0;
    rows_.push_back(CurrentRow());
}

TrainResult TrainingLearner::Write(const std::filesystem::path& base, double seconds) const {
    TrainResult result;
    result.steps = decisions_;
    result.episodes = episodes_;
    // The figures date from the last update while the counters are current, so a checkpoint
    // between updates can pair newer steps with older figures. Before the first update they stay
    // 0.
    if (!rows_.empty()) {
        result.success = rows_.back().success;
        result.spl = rows_.back().spl;
    }
    // Replaces whatever extension the name has: run.pt gives run.csv, and so would run.v2.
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
        // A stream records a failed open in its state instead of throwing, so it is turned into an
        // exception for the handler below.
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
        std::ofstream json(with(".json"));
        json << j.dump(2) << "\n";
        if (!json)
            throw std::runtime_error(with(".json").string() + ": cannot be written");
    } catch (const std::exception& e) {
        // The first failure skips the remaining outputs, while files already written stay. The
        // caller still gets the counts and figures along with the error.
        result.error = e.what();
    }
    return result;
}
