// The owners' side of the callbacks: a handler that throws, an owner destroyed by another's handler,
// enabling with controls already held, disabling while an action is under way, typed reads.

#include "InputRig.h"

#include <engine/LogCapture.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace input_test;
using Lines = std::vector<std::string>;

// Drives live controls with SDL key and mouse events and compares the callbacks they give with
// exact lines. A Rig subscribes its own logging handlers in its constructor and then enables the
// controls, so a handler added by a test comes after them in order of subscription. Run clears the
// log, feeds the events and returns what was logged. Disable, Enable and SetBindingMask give
// callbacks outside Run, so the tests clear rig.log themselves before the call they check.
// Failures of handlers go to the engine's log, which a Capture reads back.
TEST(Handlers, OneThatThrowsIsLoggedAndTheOthersStillRun) {
    engine::log::Capture capture;
    Rig rig({"click"});
    auto throwing = rig.controls.puzzle().click().OnPerformed(
        [](const input::CallbackContext&) { throw std::runtime_error("no piece"); });
    // Subscribed after the throwing one, so it runs after it.
    auto later = rig.controls.puzzle().click().OnPerformed(
        [&](const input::CallbackContext&) { rig.log.push_back("later"); });
    EXPECT_EQ(rig.Run({Key(SDL_SCANCODE_SPACE, true)}),
              (Lines{"click started 1 <Keyboard>/space", "click performed 1 <Keyboard>/space", "later"}));
    EXPECT_TRUE(capture.Contains("a handler of \"click\" (performed) threw: no piece"));
}

TEST(Handlers, NoCallbackReachesAnOwnerDestroyedMeanwhile) {
    Rig rig({"move"});
    // A second owner, which the first one's handler destroys with its controls and subscriptions.
    struct Owner {
        // Members are destroyed in reverse order, so onMove ends before the controls it is
        // subscribed on.
        input::PuzzlerControls controls;
        engine::Subscription onMove;
        explicit Owner(input::InputSystem& s) : controls(s) {}
    };
    auto second = std::make_unique<Owner>(rig.system);
    int secondCalls = 0;
    second->onMove = second->controls.puzzle().move().OnStarted([&](auto&) { ++secondCalls; });
    second->controls.Enable();
    // Runs while the W press is being handed out: the Rig's set was enabled first, and the reset
    // takes away a set that is itself enabled and subscribed to the same action.
    auto destroy = rig.controls.puzzle().move().OnStarted([&](auto&) { second.reset(); });
    // The first owner destroying itself in its own handler stops its own dispatch too.
    auto self = std::make_unique<Owner>(rig.system);
    // The capture refers to the test's local pointer, not to the Owner, and the handler touches
    // nothing after the reset, which also drops the subscription it was called through.
    self->onMove = self->controls.puzzle().move().OnStarted([&](auto&) { self.reset(); });
    self->controls.Enable();

    rig.Run({Key(SDL_SCANCODE_W, true), Key(SDL_SCANCODE_W, false)});
    // Null pointers prove that both destroying handlers ran; without that, a count of zero could
    // just mean that no event arrived.
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(self, nullptr);
    EXPECT_EQ(secondCalls, 0);
    EXPECT_EQ(rig.log, (Lines{"move started (0,1) <Keyboard>/w", "move performed (0,1) <Keyboard>/w",
                              "move canceled (0,0) <Keyboard>/w"}));
}

TEST(Handlers, DisableCancelsAndEnableTakesHeldValuesNotHeldButtons) {
    Rig rig({"move", "peak"});
    rig.Run({Key(SDL_SCANCODE_W, true), MouseButton(SDL_BUTTON_RIGHT, true)});
    rig.log.clear();
    rig.controls.Disable();
    // A cancel carries the zero value but still names the control that had driven the action.
    EXPECT_EQ(rig.log, (Lines{"move canceled (0,0) <Keyboard>/w", "peak canceled 0 <Mouse>/rightButton"}));
    EXPECT_EQ(rig.Run({Key(SDL_SCANCODE_D, true)}), Lines{});

    // "move" checks the initial state: the keys still held count at once; "peak" waits for a new press.
    rig.log.clear();
    rig.controls.puzzle().Enable();
    // W and D together make (1,1), scaled to length 1: 1/√2 = 0.7071 on both axes. The right
    // button was never released, yet no peak line appears.
    EXPECT_EQ(rig.log, (Lines{"move started (0.7071,0.7071) <Keyboard>/w",
                              "move performed (0.7071,0.7071) <Keyboard>/w"}));
}

TEST(Handlers, AMaskThatLeavesTheDrivingBindingOutCancelsIt) {
    Rig rig({"move"});
    rig.Run({Key(SDL_SCANCODE_W, true)});
    rig.log.clear();
    rig.controls.SetBindingMask("Gamepad");
    EXPECT_EQ(rig.log, Lines{"move canceled (0,0) <Keyboard>/w"});
    rig.log.clear();
    rig.controls.SetBindingMask(std::nullopt);  // the key still held counts again
    EXPECT_EQ(rig.log, (Lines{"move started (0,1) <Keyboard>/w", "move performed (0,1) <Keyboard>/w"}));
}

TEST(Handlers, ReadValueGivesTheTypeOfTheControl) {
    Rig rig;
    std::vector<std::string> read;
    auto move = rig.controls.puzzle().move().OnPerformed([&](const input::CallbackContext& c) {
        auto v = c.ReadValue<engine::Vector2>();
        read.push_back(Number(v.x) + "," + Number(v.y));
        c.ReadValue<float>();  // a 2D value read as a float: refused, and logged as a handler's failure
    });
    engine::log::Capture capture;
    rig.Run({Key(SDL_SCANCODE_A, true)});
    // The value is pushed before the float read throws, so it stands. Number also turns a negative
    // zero into 0, so A gives exactly -1,0.
    EXPECT_EQ(read, Lines{"-1,0"});
    EXPECT_TRUE(capture.Contains("action \"move\": a Vector2 value read as float"));
}

TEST(Handlers, SetCallbacksReplacesTheInterfaceBeforeIt) {
    struct Recorder : input::IPuzzleActions {
        std::vector<std::string> seen;
        void Note(const char* name, const input::CallbackContext& c) {
            seen.push_back(std::string(name) + " " + std::string(input::ToString(c.phase())));
        }
        void OnClick(const input::CallbackContext& c) override { Note("click", c); }
        void OnHover(const input::CallbackContext&) override {}
        void OnMove(const input::CallbackContext& c) override { Note("move", c); }
        void OnChange(const input::CallbackContext&) override {}
        void OnNext(const input::CallbackContext&) override {}
        void OnPrevious(const input::CallbackContext&) override {}
        void OnPointer(const input::CallbackContext&) override {}
        void OnPull(const input::CallbackContext&) override {}
        void OnSelect(const input::CallbackContext&) override {}
        void OnPeak(const input::CallbackContext&) override {}
        void OnModifier(const input::CallbackContext&) override {}
        void OnMouseover(const input::CallbackContext&) override {}
        void OnPressed(const input::CallbackContext&) override {}
        void OnTouchstarted(const input::CallbackContext&) override {}
        void OnDrag(const input::CallbackContext&) override {}
        void OnTrigger(const input::CallbackContext&) override {}
        void OnSettings(const input::CallbackContext& c) override { Note("settings", c); }
    };
    Rig rig;
    Recorder first, second;
    rig.controls.puzzle().SetCallbacks(&first);
    rig.controls.puzzle().SetCallbacks(&second);
    rig.Run({Key(SDL_SCANCODE_W, true), Key(SDL_SCANCODE_W, false), Key(SDL_SCANCODE_ESCAPE, true)});
    EXPECT_TRUE(first.seen.empty());
    // The three phases of W and the single settings entry make the four counted below. Escape is
    // not released here, so settings reports once.
    EXPECT_EQ(second.seen, (Lines{"move started", "move performed", "move canceled", "settings performed"}));
    rig.controls.puzzle().SetCallbacks(nullptr);
    rig.Run({Key(SDL_SCANCODE_W, true)});
    // W was released before, so this is a new press; a size still at 4 shows that null detached
    // the recorder.
    EXPECT_EQ(second.seen.size(), 4u);
}

}  // namespace
