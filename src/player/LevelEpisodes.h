#pragma once
// What a learning agent asks of level progression in training: whether its match's episode has gone through
// every puzzle of the scene, and a fresh level for its match. The level manager of a game scene implements it
// (it stands above) and publishes itself as the World's shared LevelEpisodes.

#include <cstdint>

class LevelEpisodes {
  public:
    // Each of them concerns the match that the root object `ownerId` plays in: one match's episode
    // never ends the episodes of another's agents.
    virtual bool EpisodeComplete(std::uint64_t ownerId) const = 0;
    virtual void ClearEpisodeComplete(std::uint64_t ownerId) = 0;
    // The next level of the match.
    virtual void NextLevel(std::uint64_t ownerId) = 0;

  protected:
    ~LevelEpisodes() = default;
};
