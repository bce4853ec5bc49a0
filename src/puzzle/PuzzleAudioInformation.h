#pragma once
// The sounds of a level, named by id; each id is an audio asset under "AudioClips/Puzzles/".

#include <string>
#include <vector>

struct PuzzleAudioClipInformation {
    std::string audioClipId;
};

struct PuzzleAudioInformation {
    std::vector<PuzzleAudioClipInformation> audioInformation;  // placement sounds, played in turn
    std::string puzzlePieceChangeId;
    std::string levelCompleteId;
};
