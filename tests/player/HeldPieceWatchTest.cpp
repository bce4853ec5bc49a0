// The held piece as the agents and bots see it: gone as soon as it leaves the network, however it leaves,
// and still held while other objects come and go.

#include "player/HeldPieceWatch.h"

#include "PlayerRig.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

using namespace player_test;

namespace {

// Puts a seated host player with pieces next to the watch under test. The helpers are public
// because the ways of leaving are plain functions outside the class and could not reach protected
// members.
class HeldWatch : public HostPlayerTest {
  protected:
    HeldPieceWatch watch;
    net::NetworkManager* network() { return net::NetworkManager::Of(w); }

  public:
    PuzzlePiece* Held() { return watch.Held(*player.controller(), network()); }
    void Frame() { h.Frame(); }
    void DestroyObject(PuzzlePiece& p) { w.DestroyImmediate(p.gameObject()); }
    // The cast selects the piece as a single component, so its object remains. Unlike
    // DestroyImmediate above, the removal may wait for the frame, which the case using it runs
    // afterwards.
    void DestroyPiece(PuzzlePiece& p) { w.Destroy(static_cast<engine::Component&>(p)); }

    // The first piece handed over and found spawned once, so that the watch holds its answer.
    void HoldFirstPiece() {
        SeatHostPlayer(2);
        player.controller()->puzzlePiece = pieces[0];
        ASSERT_EQ(Held(), pieces[0]);
        ASSERT_EQ(Held(), pieces[0]);
    }
};

// One way for a piece to leave the network: how is the text shown for it, and leave carries it out
// on the held piece.
struct LeaveCase {
    const char* how;
    std::function<void(HeldWatch&, PuzzlePiece&)> leave;
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of LeaveCase; a
// failure then shows the text instead of raw bytes.
void PrintTo(const LeaveCase& c, std::ostream* os) {
    *os << c.how;
}

class HeldWatchLeaving : public HeldWatch, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(HeldWatchLeaving, APieceThatLeavesTheNetworkIsNeverReportedHeld) {
    HoldFirstPiece();
    GetParam().leave(*this, *pieces[0]);
    // Asked twice, because the first call may change what the watch keeps and the second must not
    // bring the piece back. The test itself never clears puzzlePiece on the controller.
    EXPECT_EQ(Held(), nullptr);
    EXPECT_EQ(Held(), nullptr);
}

// Dereferenced without a check, so it is only for pieces whose object has a NetworkObject.
net::NetworkObject& ObjectOf(PuzzlePiece& p) {
    return *p.gameObject().GetComponent<net::NetworkObject>();
}

INSTANTIATE_TEST_SUITE_P(
    Ways, HeldWatchLeaving,
    ::testing::Values(LeaveCase{"despawned and kept for the pool",
                                [](HeldWatch&, PuzzlePiece& p) { ObjectOf(p).Despawn(false); }},
                      LeaveCase{"pooled, then spawned again under a new id",
                                [](HeldWatch&, PuzzlePiece& p) {
                                    // The watch is not asked between the two calls, so it cannot
                                    // notice the gap. Address and spawned state look as before,
                                    // and only the new id tells that the piece had left.
                                    ObjectOf(p).Despawn(false);
                                    ObjectOf(p).Spawn();
                                }},
                      LeaveCase{"despawned and destroyed",
                                [](HeldWatch& t, PuzzlePiece& p) {
                                    ObjectOf(p).Despawn(true);
                                    // The frame lets the destruction finish before the watch is
                                    // asked.
                                    t.Frame();
                                }},
                      LeaveCase{"its object destroyed",
                                [](HeldWatch& t, PuzzlePiece& p) { t.DestroyObject(p); }},
                      LeaveCase{"the piece alone destroyed",
                                [](HeldWatch& t, PuzzlePiece& p) {
                                    t.DestroyPiece(p);
                                    t.Frame();
                                }}),
    [](const auto& info) { return std::to_string(info.index); });

// The counterpart of the cases above: a watch that dropped its answer whenever anything despawned
// would pass those, but fail here.
TEST_F(HeldWatch, APieceStaysHeldWhileOtherObjectsLeaveTheNetwork) {
    HoldFirstPiece();
    ObjectOf(*pieces[1]).Despawn(true);
    h.Frame();
    EXPECT_EQ(Held(), pieces[0]);
    EXPECT_EQ(Held(), pieces[0]);
}

}  // namespace
