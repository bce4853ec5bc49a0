#pragma once
// A running match: the players seated together, the boards of the level in play, the pieces that
// currently score, and the puzzle configuration loaded for them.

#include "core/Ids.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Puzzle;
struct PuzzleConfiguration;

struct MatchClient {
    ClientId clientId;
    std::string address;  // wallet address
};

struct MatchPuzzlePiece {
    ObjectId ownerId;
    ObjectId networkObjectId;
    std::int32_t point = 0;
};

struct Match {
    // A new match with a fresh id from the World's random generator.
    Match();

    std::string matchId;  // 36 characters, 8-4-4-4-12 hexadecimal digits with hyphens
    std::vector<MatchClient> players;
    std::vector<MatchPuzzlePiece> puzzlePieces;
    bool started = false;
    std::int32_t currentSceneIndex = 0;
    std::int32_t currentPuzzleIndex = 0;
    std::vector<Puzzle*> puzzle;  // the boards of the current level, one per seat
    std::shared_ptr<PuzzleConfiguration> puzzleConfiguration;

    // Gives the record a new id; nothing else changes.
    void nextMatch();
};

// A globally unique identifier (random, version 4) in its 36-character text form.
std::string NewGuid();
