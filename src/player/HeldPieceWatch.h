#pragma once
// The controller's held piece, checked against the network before use. A level change destroys the
// pieces of the old board while a controller may still point at one until its selector's next pass; a
// piece that has left the network is no longer held.

#include <cstdint>

namespace engine {
class Component;
}
class PuzzlePiece;
class PuzzlerController;
namespace net {
class NetworkManager;
}

class HeldPieceWatch {
  public:
    // The held piece, or null. A piece is checked from the frame after it was handed over, by the id it
    // had then, since a destroyed piece cannot be asked for its id. Once found spawned, the answer stands
    // while the network's departures generation does: no object or network component has left since.
    PuzzlePiece* Held(const PuzzlerController& controller, const net::NetworkManager* network);

  private:
    const PuzzlePiece* seen_ = nullptr;
    const engine::Component* seenComponent_ = nullptr;  // the same piece, as its object lists it
    std::uint64_t seenId_ = 0;
    const net::NetworkManager* checkedNetwork_ = nullptr;  // where seen_ was last found spawned
    std::uint64_t checkedDepartures_ = 0;
};
