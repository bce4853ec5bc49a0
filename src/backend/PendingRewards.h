#pragma once
// The rewards a game server has promised and the back-end has not yet confirmed, kept in a file of the
// server's data folder, so that neither a back-end that is down nor a server that stops loses one. The
// file is written whole and atomically on every change; it holds amounts and public addresses only.

#include <filesystem>
#include <string>
#include <vector>

struct PendingReward {
    std::string id;  // travels with the reward, so the back-end counts it once however often it is sent
    std::string prize;
    std::string address;
};

class PendingRewards {
  public:
    explicit PendingRewards(std::filesystem::path file) : file_(std::move(file)) {}

    // Reads the file once; later calls keep what is in memory. A file that does not read is moved aside
    // (to the same name with ".unreadable"), logged, and the list starts empty.
    void Load();
    const std::vector<PendingReward>& rewards() const { return rewards_; }
    const std::filesystem::path& file() const { return file_; }
    // Adds the reward unless one with its id is kept already, and writes the file.
    void Keep(PendingReward reward);
    // Removes the reward with the id, if any, and writes the file.
    void Forget(const std::string& id);

  private:
    void Write() const;

    std::filesystem::path file_;
    std::vector<PendingReward> rewards_;
    bool loaded_ = false;
};
