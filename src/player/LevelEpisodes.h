#pragma once
// What a learning agent asks of level progression in training: whether an episode has gone through every
// puzzle of the scene, and a fresh level for its match. The level manager of a game scene implements it
// (it stands above) and publishes itself as the World's shared LevelEpisodes.

#include <cstdint>

class LevelEpisodes {
  public:
    virtual bool EpisodeComplete() const = 0;
    virtual void ClearEpisodeComplete() = 0;
    // The next level of the match that the root object `ownerId` plays in.
    virtual void NextLevel(std::uint64_t ownerId) = 0;

  protected:
    ~LevelEpisodes() = default;
};
