#pragma once
// What a board and its pieces ask of the seat that plays them, a player's or an agent's: how fast it moves
// a held piece, whether an agent plays it, the colour that marks its pieces, and its deck of pieces to
// place. The controller and the piece selector of player/ implement these; a root object names its active
// seat. Boards find them on the root's object, so puzzle/ does not know player/.

#include <engine/Math.h>

#include <string>

class PuzzlePiece;

// The piece selector's deck.
class SeatDeck {
  public:
    // Deals the root's own, activated, out-of-place pieces of the match.
    virtual void InitPuzzlePieceSelector(const std::string& matchId) = 0;
    // Lets go of every piece: the board gives them back to the pool next.
    virtual void ResetPuzzlePieceSelector() = 0;
    // A piece knocked out of its place joins the deck, once.
    virtual void AddToDeck(PuzzlePiece& piece) = 0;

  protected:
    ~SeatDeck() = default;
};

// The controller of a seat.
class BoardSeat {
  public:
    virtual float MoveSpeed() = 0;  // world units per second
    virtual bool IsAgentSeat() const = 0;
    virtual engine::Color SeatColor() const = 0;
    virtual SeatDeck* Deck() const = 0;

  protected:
    ~BoardSeat() = default;
};

// A participant's root object: which of its avatars plays, and the match it plays in.
class SeatRoot {
  public:
    virtual BoardSeat* ActiveSeat() const = 0;
    virtual std::string SeatMatchId() const = 0;

  protected:
    ~SeatRoot() = default;
};
