#pragma once
// The game servers a lobby offers, one record each (mode, port, size), as the lobby's deployment settings
// list them, with the players the lobby has sent there.

#include "core/GameManager.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

struct LobbyPlayer {
    std::uint64_t clientId = 0;  // the client's id on the lobby
    bool available = true;       // cleared when the player is placed
    std::int32_t lobbyId = 0;    // the configuration's id at placement
    Korvel::GameManager::Mode mode = Korvel::GameManager::Mode::NONE;
    double sentAt = 0;     // lobby clock seconds when he was sent to the game server
    bool arrived = false;  // the game server reported him: he holds his seat until it reports him gone
};

struct LobbyConfiguration {
    using PuzzlePieceCount = Korvel::GameManager::PuzzlePieceCount;
    // The start time of an idle configuration.
    static constexpr double kIdleTime = std::numeric_limits<double>::lowest();
    // The most players the lobby sends to one game server.
    static constexpr std::int32_t kMostPlayersPerServer = 4095;

    std::int32_t id = 0;  // process id of the game server; 0 when idle
    Korvel::GameManager::Mode mode = Korvel::GameManager::Mode::NONE;
    std::int32_t port = 0;  // 0: the first free port of lobbyPortRange, chosen at each start
    std::int32_t maxPlayersPerServer = 5;
    std::vector<LobbyPlayer> players;
    // A game server is running. Set in the settings only for a server run outside the lobby, which the
    // lobby then never starts or stops.
    bool active = false;
    bool available = true;    // accepts further players
    double time = kIdleTime;  // lobby clock seconds when the process started
    PuzzlePieceCount _PvP = PuzzlePieceCount::ONE_PLAYER;
    std::string fleet;  // with the "agones" starter: the fleet its game servers are allocated from

    // Players per match, from the piece count: 48 gives 1, 25 gives 2, 16 gives 3, 12 gives 4, 9 gives 5,
    // anything else 1.
    std::int32_t PvP() const {
        switch (_PvP) {
            case PuzzlePieceCount::TWO_PLAYER:
                return 2;
            case PuzzlePieceCount::THREE_PLAYER:
                return 3;
            case PuzzlePieceCount::FOUR_PLAYER:
                return 4;
            case PuzzlePieceCount::FIVE_PLAYER:
                return 5;
            default:
                return 1;
        }
    }
    // Stores the piece count of a player count: 2 to 5 give 25, 16, 12, 9; anything else 48.
    void SetPvP(std::int32_t players) {
        switch (players) {
            case 2:
                _PvP = PuzzlePieceCount::TWO_PLAYER;
                break;
            case 3:
                _PvP = PuzzlePieceCount::THREE_PLAYER;
                break;
            case 4:
                _PvP = PuzzlePieceCount::FOUR_PLAYER;
                break;
            case 5:
                _PvP = PuzzlePieceCount::FIVE_PLAYER;
                break;
            default:
                _PvP = PuzzlePieceCount::ONE_PLAYER;
        }
    }
    // What a lobby offers unless its settings say otherwise: one configuration per online mode, each of the
    // mode's own seats and of a port of the lobby's range.
    static std::vector<LobbyConfiguration> Defaults() {
        using Mode = Korvel::GameManager::Mode;
        std::vector<LobbyConfiguration> list;
        for (auto [mode, seats] :
             {std::pair{Mode::BATTLE, 2}, {Mode::BATTLE_TIMED, 3}, {Mode::BATTLE_JIGSAW, 3}}) {
            LobbyConfiguration c;
            c.mode = mode;
            c.SetPvP(seats);
            list.push_back(c);
        }
        return list;
    }
    // Seconds since the start at `now`; the lowest value for an idle configuration.
    double duration(double now) const {
        return time > kIdleTime ? now - time : std::numeric_limits<double>::lowest();
    }
};
