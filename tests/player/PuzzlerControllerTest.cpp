// The player's movement speed and the controller's operations on the held piece.

#include "PlayerRig.h"
#include "ui/MatchScreen.h"

#include <engine/World.h>
#include <xr/SimulatedRuntime.h>
#include <xr/XrSystem.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace player_test;
using Device = Korvel::GameManager::InputDeviceType;

class Movement : public ::testing::Test {
  protected:
    // The world is declared before the scope that takes it. Members are built in this order and
    // destroyed in reverse, so the scope ends while the world still exists.
    engine::World w;
    engine::World::Scope scope{w};
    void SetUp() override { AddSettings(w); }
};

TEST_F(Movement, SpeedComesFromThePreferenceElseTheDeviceDefault) {
    struct Case {
        Device device;
        float preference;
        float expected;
    };
    // A stored preference of 0 counts as none, so the first three rows show the device defaults:
    // 12.5 for Desktop and XR, 15 for Mobile. The last row stores 7, which wins over Mobile's 15.
    const Case cases[] = {
        {Device::Desktop, 0, 12.5f}, {Device::XR, 0, 12.5f}, {Device::Mobile, 0, 15}, {Device::Mobile, 7, 7}};
    for (const Case& c : cases) {
        SettingsOf(w).inputDeviceType = c.device;
        w.prefs().SetFloat(PuzzlerMovement::kSpeedPreference, c.preference);
        // Built afresh for each case, after the device and the preference are written, so that no
        // speed carries over from the row before.
        PuzzlerMovement m;
        EXPECT_EQ(m.speed(), c.expected) << static_cast<int>(c.device) << " " << c.preference;
    }
}

TEST_F(Movement, SetSpeedCapsAndIgnoresValuesAtOrBelowZero) {
    struct Case {
        float set;
        float expected;
    };
    // 35 is cut to the cap of 20, 0 and -1 leave the earlier 8 in place, and 19.5 lies under the
    // cap and is taken as given.
    const Case cases[] = {{35, 20}, {0, 8}, {-1, 8}, {19.5f, 19.5f}};
    for (const Case& c : cases) {
        PuzzlerMovement m;
        // Starting from 8, which is neither the cap nor one of the values set, makes an ignored
        // call visible as an unchanged 8.
        m.SetSpeed(8);
        m.SetSpeed(c.set);
        EXPECT_EQ(m.speed(), c.expected) << c.set;
    }
    PuzzlerMovement m;
    EXPECT_EQ(m.delay(), PuzzlerMovement::kDefaultDelay);
}

// A host's own player holding a piece.
class Controller : public HostPlayerTest {
  protected:
    void SetUp() override {
        // An ASSERT inside a helper only returns from that helper. The wrapper stops this SetUp as
        // well, so the lines below do not run on a half-built rig.
        ASSERT_NO_FATAL_FAILURE(SeatHostPlayer(3));
        h.Seconds(0.1);  // the root starts and activates its avatar, whose controller then starts
        // The selector gets its match and its pieces before piece 0 is selected, since the
        // selection is an index into those pieces.
        player.selector()->matchId = kMatch;
        player.selector()->puzzlePieces = pieces;
        player.selector()->SetPlayerPuzzlePiece(0);
    }
    // Looked up through the player at each call, so a test gets the controller in use at that
    // moment.
    PuzzlerController& c() { return *player.controller(); }
};

TEST_F(Controller, StartsOnTheChosenAvatarWithTheRootsMatchAndTheLocalPlayersIds) {
    Puzzlers& root = *player.root;
    EXPECT_EQ(root.playerObject(), root.playerPrefab);
    // Exactly one of the three avatars is active, the one that playerObject() returns.
    EXPECT_TRUE(root.playerPrefab->activeSelf());
    EXPECT_FALSE(root.XRPrefab->activeSelf());
    EXPECT_FALSE(root.agentPrefab->activeSelf());
    EXPECT_EQ(c().ownerId, player.object->NetworkObjectId());
    EXPECT_NE(c().canvasActions, nullptr);
    EXPECT_EQ(ui::CanvasOf(root), c().canvasActions);
    EXPECT_EQ(w.prefs().GetFloat(PuzzlerMovement::kSpeedPreference), c().speed())
        << "the local player's speed is kept";
}

TEST_F(Controller, WhilePeekingMovesAreIgnoredButThePieceCanStillBeChanged) {
    // Kept so that the piece held before NextPuzzlePiece can be compared with the one held after
    // it.
    PuzzlePiece* held = c().puzzlePiece;
    ASSERT_NE(held, nullptr);
    std::vector<std::pair<std::string, bool>> layers;
    // The handler writes to layers by reference. layers is declared first, so it outlives the
    // subscription held in sub.
    auto sub = c().cullingLayerChanged.Subscribe([&](const std::string& l, bool on) {
        layers.push_back({l, on});
    });
    c().SetPeak(true);
    c().Drag({1, 1});
    EXPECT_EQ(held->m_move, engine::Vector3::zero());
    c().NextPuzzlePiece();
    EXPECT_NE(c().puzzlePiece, held);
    c().SetPeak(false);
    c().Drag({1, 1});
    // NextPuzzlePiece has changed the held piece, so the move is read through the controller and
    // not through the old pointer.
    EXPECT_NE(c().puzzlePiece->m_move, engine::Vector3::zero());

    Korvel::GameManager::gameState() = Korvel::GameManager::GameStates::Paused;
    c().SetPeak(true);
    EXPECT_FALSE(c().peakEnabled) << "ignored while paused";
    // The state is reached without an instance, so it is put back to Playing before the test goes
    // on.
    Korvel::GameManager::gameState() = Korvel::GameManager::GameStates::Playing;
    // Two entries, one for each accepted change. The SetPeak(true) made while paused would have
    // added a third.
    EXPECT_EQ(layers,
              (std::vector<std::pair<std::string, bool>>{{"Puzzle Peek", true}, {"Puzzle Peek", false}}));
}

TEST_F(Controller, TheScrollStepGoesBackOnlyForANegativeVerticalValueAndIgnoresZero) {
    struct Case {
        engine::Vector2 scroll;
        int expected;  // view index held afterwards, starting from 1
    };
    // Only the sign of y picks backwards: {0, -1} goes from 1 to 0. {1, 0} has no vertical part
    // but is not zero, so it steps forward to 2, and {0, 0} stays at 1.
    const Case cases[] = {{{0, -1}, 0}, {{0, 1}, 2}, {{1, 0}, 2}, {{0, 0}, 1}};
    for (const Case& k : cases) {
        // Back to index 1 before each case, so a step does not build on the one before.
        player.selector()->SetPlayerPuzzlePiece(1);
        c().ScrollStep(k.scroll);
        EXPECT_EQ(player.selector()->currentPuzzlePieceSelected, k.expected)
            << k.scroll.x << "," << k.scroll.y;
    }
}

// The XR avatar's hands lent to the avatar in use, over a simulated headset: the pulses it was given.
class HapticController : public Controller {
  protected:
    xr::SimulatedRuntime* sim = nullptr;
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Controller::SetUp());
        auto runtime = std::make_unique<xr::SimulatedRuntime>();
        // The raw pointer is taken before the runtime is moved into the XR system. It does not own
        // the runtime and serves only to read the recorded pulses.
        sim = runtime.get();
        xr::XrSystem::Install(w, std::move(runtime));
        h.Seconds(0.1);  // the session starts
        const PuzzlerController& headset = *player.root->XRPrefab->GetComponent<PuzzlerController>();
        // The controller in use belongs to the desktop avatar, so it borrows the hand references
        // of the XR avatar's controller to have somewhere to send a pulse.
        c().leftHand = headset.leftHand;
        c().rightHand = headset.rightHand;
    }
};

TEST_F(HapticController, HapticsGoToThePreferredHandAndNowhereWithoutOne) {
    using Hand = Korvel::PreferredController;
    struct Case {
        Hand hand;
        std::vector<xr::HapticImpulse> pulses;
    };
    // The two numbers in each expected pulse are the ones carried by hapticSnappedIn. With NONE,
    // the list of new pulses must be empty.
    const Case cases[] = {{Hand::NONE, {}},
                          {Hand::LEFT, {{xr::Hand::Left, 0.123f, 0.05f}}},
                          {Hand::RIGHT, {{xr::Hand::Right, 0.123f, 0.05f}}}};
    // The simulated runtime's list keeps growing over the loop. This marks where the current case
    // begins, so only the pulses sent since the last case are compared.
    size_t before = 0;
    for (const Case& k : cases) {
        c().playerConfiguration.controller = k.hand;
        c().SendHaptic(c().hapticSnappedIn);
        const std::vector<xr::HapticImpulse> sent(sim->haptics().begin() + before, sim->haptics().end());
        before = sim->haptics().size();
        EXPECT_EQ(sent, k.pulses) << static_cast<int>(k.hand);
    }
}

TEST_F(HapticController, ADropThatSnapsInOnAHeadsetSendsTheSnapPulse) {
    PuzzlerController& desk = c();  // the avatar chosen at start stays in use
    // Changed after the avatar was chosen: the same controller stays in use, while the device type
    // it sees is now a headset.
    SettingsOf(w).inputDeviceType = Device::XR;
    desk.playerConfiguration.controller = Korvel::PreferredController::RIGHT;
    PuzzlePiece& held = *desk.puzzlePiece;
    held.puzzlebox = true;
    // Three units along x from its place is out of snapping range, so this drop sends nothing.
    held.transform().SetLocalPosition(held.startingPosition.Value() + engine::Vector3{3, 0, 0});
    desk.Drop();
    EXPECT_EQ(sim->haptics().size(), 0u) << "too far from its place";
    // The same piece dropped exactly on its place snaps in. The full list is compared below, so
    // the first drop cannot have added a pulse unnoticed.
    held.transform().SetLocalPosition(held.startingPosition.Value());
    desk.Drop();
    EXPECT_TRUE(held.inPosition.Value());
    EXPECT_EQ(sim->haptics(), (std::vector<xr::HapticImpulse>{{xr::Hand::Right, 0.123f, 0.05f}}));
}

// A headset gives the hand's position: in solo play too, where the player's process is the host.
TEST_F(Controller, OnAHeadsetInSoloPlayTheHeldPieceGoesWhereTheHandPoints) {
    PuzzlerController& hands = c();  // the avatar chosen at start stays in use
    SettingsOf(w).inputDeviceType = Device::XR;
    PuzzlePiece& held = *hands.puzzlePiece;
    const engine::Vector3 hand{2, 1, 0};
    hands.Point(hand);
    // The piece is given a second to get there before its position is read, and the comparison
    // allows 0.01 on each axis.
    h.Seconds(1);
    const engine::Vector3 at = held.transform().localPosition();
    constexpr float kNear = 0.01f;
    EXPECT_NEAR(at.x, hand.x, kNear);
    EXPECT_NEAR(at.y, hand.y, kNear);
    // Depth does not come from the hand, whose z is 0 here, but from the piece's own starting z
    // less kXRDepth.
    EXPECT_NEAR(at.z, held.startingPosition.Value().z - PuzzlePiece::kXRDepth, kNear)
        << "just in front of the board";
}

}  // namespace
