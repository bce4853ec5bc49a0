/*
 * Keeps the unconfirmed rewards in memory and mirrors them to a JSON file. Load fills the list
 * once; Keep and Forget call it first, change the list and rewrite the whole file through Write.
 */
#include "backend/PendingRewards.h"

#include <engine/AtomicFile.h>
#include <engine/Log.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <system_error>

namespace {

constexpr const char* kUnreadableSuffix = ".unreadable";

}  // namespace

void PendingRewards::Load() {
    if (loaded_)
        return;
    // Set before reading, so a missing or unreadable file is not tried again.
    loaded_ = true;
    const auto text = engine::ReadWholeFile(file_);
    if (!text)
        return;
    try {
        const nlohmann::json document = nlohmann::json::parse(*text);
        for (const auto& entry : document.at("rewards")) {
            rewards_.push_back({entry.at("id").get<std::string>(), entry.at("prize").get<std::string>(),
                                entry.at("address").get<std::string>()});
        }
    } catch (const nlohmann::json::exception& e) {
        // Drops entries read before the faulty one, so the list is either complete or empty. A
        // missing key or a member that is not text also ends here.
        rewards_.clear();
        auto aside = file_;
        aside += kUnreadableSuffix;
        std::error_code ec;
        std::filesystem::rename(file_, aside, ec);
        engine::log::Error("RewardGLYX: the kept rewards in {} do not read ({}); the file is moved to {}",
                           file_.string(), e.what(), ec ? "nowhere: " + ec.message() : aside.string());
    }
}

void PendingRewards::Keep(PendingReward reward) {
    // Loading first matters: Write replaces the whole file, so rewards from an earlier run would
    // otherwise be lost.
    Load();
    if (std::any_of(rewards_.begin(), rewards_.end(),
                    [&](const PendingReward& r) { return r.id == reward.id; }))
        return;
    rewards_.push_back(std::move(reward));
    Write();
}

void PendingRewards::Forget(const std::string& id) {
    Load();
    const auto gone =
        std::remove_if(rewards_.begin(), rewards_.end(), [&](const PendingReward& r) { return r.id == id; });
    // An unknown id changes nothing, so the file is not rewritten.
    if (gone == rewards_.end())
        return;
    rewards_.erase(gone, rewards_.end());
    Write();
}

void PendingRewards::Write() const {
    nlohmann::json list = nlohmann::json::array();
    for (const PendingReward& r : rewards_)
        list.push_back({{"id", r.id}, {"prize", r.prize}, {"address", r.address}});
    try {
        engine::WriteFileAtomically(file_, nlohmann::json{{"rewards", list}}.dump(1));
    } catch (const std::exception& e) {
        // The list stays in memory: the rewards are still sent while this process runs.
        engine::log::Error("RewardGLYX: the kept rewards cannot be written to {}: {}", file_.string(),
                           e.what());
    }
}
