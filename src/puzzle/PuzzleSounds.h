#pragma once
// The hook through which a placed piece asks for its sound: the audio manager sets it; without one the
// placement is only counted.

#include <functional>

struct PuzzleSounds {
    std::function<void()> playPiecePlaced;
    int piecesPlaced = 0;

    void PiecePlaced() {
        ++piecesPlaced;
        if (playPiecePlaced)
            playPiecePlaced();
    }
};
