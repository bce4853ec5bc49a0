// The simulated headset through the XR system into the input layer: its controllers as devices of the
// actions, its session's focus as the application's, its loss removing the devices, haptic pulses.

#include "support/TempDir.h"

#include <engine/World.h>
#include <input/InputSystem.h>
#include <input/PuzzlerControls.h>
#include <xr/SimulatedRuntime.h>
#include <xr/TrackedPoseDriver.h>
#include <xr/XrSystem.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;
using xr::Hand;

// Turns a callback into one line of action, phase, value and control path, such as "pointer
// performed (1,2,3)" followed by the path, so that whole frames can be compared as lists of text.
std::string Describe(const input::CallbackContext& c) {
    const auto& v = c.value();
    // Adding 0.0f turns a negative zero into a plain one, which would otherwise print as "-0" and
    // fail the comparison.
    std::string value = fmt::format("{:.3g}", v.v[0] + 0.0f);
    if (v.Dimensions() == 3)
        value = fmt::format("({:.3g},{:.3g},{:.3g})", v.v[0] + 0.0f, v.v[1] + 0.0f, v.v[2] + 0.0f);
    // A callback may come without a control; the line then ends after the value.
    return c.action().name() + " " + std::string(input::ToString(c.phase())) + " " + value +
           (c.control() ? " " + c.control()->Path() : "");
}

// A World with a simulated headset and the game's controls listening to it. Members are destroyed
// in reverse order, so the subscriptions go before the controls, and both go before the World
// whose input system they use.
struct Headset {
    engine::World world{{.name = "xr", .dataDir = testing_support::FreshTempDir("xr")}};
    engine::World::Scope scope{world};
    // Both pointers are borrowed: the runtime is handed over to the XR system when that is
    // installed in the World.
    xr::SimulatedRuntime* sim = nullptr;
    xr::XrSystem* system = nullptr;
    std::unique_ptr<input::PuzzlerControls> controls;
    Lines log;
    std::vector<engine::Subscription> subscriptions;

    Headset() {
        auto runtime = std::make_unique<xr::SimulatedRuntime>();
        // Taken before the move, which leaves runtime empty; the object itself stays at the same
        // address.
        sim = runtime.get();
        system = &xr::XrSystem::Install(world, std::move(runtime));
        controls = std::make_unique<input::PuzzlerControls>(input::InputSystem::Of(world));
        // Five actions with three phases each, all writing to one log, so a test also sees the
        // order in which different actions are called.
        for (const char* name : {"pointer", "trigger", "peak", "next", "previous"}) {
            for (auto phase : {input::Phase::Started, input::Phase::Performed, input::Phase::Canceled}) {
                subscriptions.push_back(controls->FindAction(name, true)
                                            ->Subscribe(phase, [this](const input::CallbackContext& c) {
                                                log.push_back(Describe(c));
                                            }));
            }
        }
        // The controls are enabled before the first frame, so the pointer has already started when
        // a test begins. This is why a later move logs only "performed".
        controls->Enable();
        Frame();  // the session starts: the hands appear where they rest
        log.clear();
    }
    // Runs the XR system's early update alone, not a whole World tick, and returns just the lines
    // logged during it.
    Lines Frame() {
        log.clear();
        system->EarlyUpdate();
        return log;
    }
    int Controllers() {
        int n = 0;
        // The comparison adds 1 for a controller and 0 for another device, so keyboard and mouse
        // do not count.
        for (auto* d : input::InputSystem::Of(world).devices())
            n += d->kind() == input::DeviceKind::XRController;
        return n;
    }
};

TEST(XrSystem, TheControllersReachTheActionsAsTheHandsDevices) {
    Headset h;
    ASSERT_EQ(h.Controllers(), 2);
    EXPECT_EQ(h.system->device(Hand::Left)->usage(), "LeftHand");
    EXPECT_EQ(h.system->device(Hand::Right)->usage(), "RightHand");
    // The cases run in order on one headset, and each starts from what the one before left. The
    // trigger goes from 0.6 to 0.45 to 0.1: the middle value counts as pressed only because the
    // trigger was already past the press point.
    struct Case {
        const char* what;
        std::function<void(xr::SimulatedRuntime&)> act;
        Lines expected;
    };
    const Case cases[] = {
        {"the right hand moves: the pointer follows it",
         [](auto& s) {
             s.SetPose(Hand::Right, {{1, 2, 3}, {}});
         },
         {"pointer performed (1,2,3) <OculusTouchController>{RightHand}/devicePosition"}},
        {"the left hand moves: no pointer binding names it",
         [](auto& s) {
             s.SetPose(Hand::Left, {{4, 5, 6}, {}});
         },
         {}},
        {"a trigger squeezed past the press point",
         [](auto& s) { s.SetTrigger(Hand::Left, 0.6f); },
         {"trigger started 1 <OculusTouchController>{LeftHand}/triggerPressed",
          "trigger performed 1 <OculusTouchController>{LeftHand}/triggerPressed"}},
        {"eased to between the release and press points: still pressed",
         [](auto& s) { s.SetTrigger(Hand::Left, 0.45f); },
         {}},
        {"let go",
         [](auto& s) { s.SetTrigger(Hand::Left, 0.1f); },
         {"trigger canceled 0 <OculusTouchController>{LeftHand}/triggerPressed"}},
        {"the grip peeks",
         [](auto& s) { s.SetGrip(Hand::Right, 1); },
         {"peak started 1 <OculusTouchController>{RightHand}/gripPressed",
          "peak performed 1 <OculusTouchController>{RightHand}/gripPressed"}},
        {"the primary button steps on",
         [](auto& s) { s.SetButtons(Hand::Right, true, false); },
         {"next started 1 <OculusTouchController>{RightHand}/primaryButton",
          "next performed 1 <OculusTouchController>{RightHand}/primaryButton"}},
        {"the secondary one back",
         [](auto& s) { s.SetButtons(Hand::Right, false, true); },
         {"next canceled 0 <OculusTouchController>{RightHand}/primaryButton",
          "previous started 1 <OculusTouchController>{RightHand}/secondaryButton",
          "previous performed 1 <OculusTouchController>{RightHand}/secondaryButton"}},
    };
    for (const Case& c : cases) {
        c.act(*h.sim);
        // Frame empties the log first, so a case is compared with its own lines only, and an empty
        // list means that no action was called.
        EXPECT_EQ(h.Frame(), c.expected) << c.what;
    }
}

TEST(XrSystem, LosingTheSessionsFocusCancelsWhatIsHeldAndIsTheApplicationsFocus) {
    Headset h;
    std::vector<bool> focus;
    auto sub = h.world.application().focusChanged.Subscribe([&](bool f) { focus.push_back(f); });
    h.sim->SetGrip(Hand::Right, 1);
    h.Frame();
    h.sim->SetFocus(false);  // a system menu over the game: the grip is still held
    // Both actions are canceled with a zero value, although the simulated grip is still at 1 and
    // the hand has not moved.
    EXPECT_EQ(h.Frame(), (Lines{"pointer canceled (0,0,0) <OculusTouchController>{RightHand}/devicePosition",
                                "peak canceled 0 <OculusTouchController>{RightHand}/gripPressed"}));
    EXPECT_FALSE(h.world.application().focused);
    // This move is not reported while the focus is away, but it is not lost either: the pointer
    // starts at (1,1,1) once the focus returns.
    h.sim->SetPose(Hand::Right, {{1, 1, 1}, {}});
    EXPECT_EQ(h.Frame(), Lines{}) << "no input without the focus";
    h.sim->SetFocus(true);
    // Everything begins anew with "started", since the loss of focus had canceled it. The grip
    // needs no new squeeze because the runtime still reports it held.
    EXPECT_EQ(h.Frame(),
              (Lines{"peak started 1 <OculusTouchController>{RightHand}/gripPressed",
                     "peak performed 1 <OculusTouchController>{RightHand}/gripPressed",
                     "pointer started (1,1,1) <OculusTouchController>{RightHand}/devicePosition",
                     "pointer performed (1,1,1) <OculusTouchController>{RightHand}/devicePosition"}));
    // One entry for the loss and one for the return: the frame in between, spent without the
    // focus, reports nothing again.
    EXPECT_EQ(focus, (std::vector<bool>{false, true}));
    EXPECT_TRUE(h.world.application().focused);
}

TEST(XrSystem, LosingTheSessionRemovesTheControllersAndCancelsTheirActions) {
    Headset h;
    std::vector<bool> focus;
    auto sub = h.world.application().focusChanged.Subscribe([&](bool f) { focus.push_back(f); });
    h.sim->SetTrigger(Hand::Right, 1);
    h.Frame();
    h.sim->SetSession(false);
    // The canceled lines still carry the control's path, although the device is gone by the end of
    // the same frame.
    EXPECT_EQ(h.Frame(), (Lines{"pointer canceled (0,0,0) <OculusTouchController>{RightHand}/devicePosition",
                                "trigger canceled 0 <OculusTouchController>{RightHand}/triggerPressed"}));
    EXPECT_EQ(h.Controllers(), 0);
    // After a lost session device() gives null, so a caller has to check it before use.
    EXPECT_EQ(h.system->device(Hand::Right), nullptr);
    EXPECT_EQ(focus, std::vector<bool>{false});
    EXPECT_FALSE(h.system->SendHapticImpulse(Hand::Right, 1, 1)) << "no session, no pulse";
    // Back again: the controllers return, the trigger still squeezed.
    h.sim->SetSession(true);
    // The lines of this frame are not compared; only the devices and the application's focus are.
    h.Frame();
    EXPECT_EQ(h.Controllers(), 2);
    EXPECT_EQ(focus, (std::vector<bool>{false, true}));
}

TEST(XrSystem, HapticPulsesGoToTheRuntimeInRangeAndAreRecorded) {
    Headset h;
    EXPECT_TRUE(h.system->SendHapticImpulse(Hand::Left, 0.123f, 0.05f));
    // Values out of range are brought into it instead of refused: strength 3 becomes 1 and
    // duration -1 becomes 0, and the call still reports success.
    EXPECT_TRUE(h.system->SendHapticImpulse(Hand::Right, 3, -1));
    const std::vector<xr::HapticImpulse> sent = {{Hand::Left, 0.123f, 0.05f}, {Hand::Right, 1, 0}};
    // The system and the runtime record the same pulses, both after the values were brought into
    // range.
    EXPECT_EQ(h.system->haptics(), sent);
    EXPECT_EQ(h.sim->haptics(), sent);
    h.sim->SetFocus(false);
    // The frame carries the lost focus into the XR system before the next pulse is tried.
    h.Frame();
    EXPECT_FALSE(h.system->SendHapticImpulse(Hand::Left, 1, 1)) << "not while unfocused";
    // A refused pulse is not recorded either, so the two from before remain.
    EXPECT_EQ(h.sim->haptics().size(), 2u);
}

TEST(XrSystem, TrackedPoseDriversFollowTheirPoseBeforeTheActionsHearIt) {
    Headset h;
    engine::GameObject& room = h.world.CreateObject("room");
    // An offset room tells the two spaces apart: a pose of x 1 in the room is x 11 in the world.
    room.transform().SetPosition({10, 0, 0});
    engine::GameObject& hand = h.world.CreateObject("hand");
    hand.transform().SetParent(&room.transform(), false);
    hand.AddComponent<xr::TrackedPoseDriver>().source = xr::TrackedPoseDriver::Source::RightHand;
    engine::GameObject& head = h.world.CreateObject("head");
    head.AddComponent<xr::TrackedPoseDriver>().source = xr::TrackedPoseDriver::Source::Head;
    engine::Vector3 seen;
    // The position is read inside the callback, so it shows where the hand was when the action
    // fired, not where it ended up after the frame.
    auto sub = h.controls->FindAction("pointer", true)
                   ->Subscribe(input::Phase::Performed,
                               [&](const input::CallbackContext&) { seen = hand.transform().position(); });
    h.sim->SetPose(Hand::Right, {{1, 2, 3}, engine::Quaternion::Euler(0, 90, 0)});
    h.sim->state.head.position = {0, 1.6f, 0};
    h.Frame();
    EXPECT_EQ(seen, (engine::Vector3{11, 2, 3})) << "in the room, moved before the pointer reported";
    // The head has no parent, so its tracked pose is taken over unchanged as its local position.
    EXPECT_EQ(head.transform().localPosition(), (engine::Vector3{0, 1.6f, 0}));
    // Out of tracking, the hand stays where it was last seen.
    h.sim->state.hand(Hand::Right).tracked = false;
    // The new pose arrives together with tracked being false. If the driver followed it
    // regardless, the hand would jump to (7, 7, 7).
    h.sim->SetPose(Hand::Right, {{7, 7, 7}, {}});
    h.Frame();
    EXPECT_EQ(hand.transform().localPosition(), (engine::Vector3{1, 2, 3}));
}

}  // namespace
