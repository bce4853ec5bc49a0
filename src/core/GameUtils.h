#pragma once
// List helpers shared by the piece popper and the piece selector.

#include <engine/World.h>

#include <utility>
#include <vector>

namespace Korvel {

class GameUtils {
  public:
    // Shuffles in place with the World's shared random generator and returns the same list. Every index
    // may be drawn at every step, as the game has always dealt its decks (not the Fisher-Yates variant).
    template <class T>
    static std::vector<T>& Shuffle(std::vector<T>& deck) {
        auto& random = engine::World::Current().random();
        const int n = static_cast<int>(deck.size());
        for (int i = 0; i < n; ++i) {
            int j = random.Range(0, n);
            std::swap(deck[i], deck[j]);
        }
        return deck;
    }
};

}  // namespace Korvel
