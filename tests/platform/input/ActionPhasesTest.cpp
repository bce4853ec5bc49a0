// Event sequences through SDL's queue and the callbacks they give: the phase rules of each action type,
// composites, delta controls, screen orientation, focus loss and the binding mask.

#include "InputRig.h"

#include <gtest/gtest.h>

namespace {

using namespace input_test;
using Lines = std::vector<std::string>;

struct Case {
    const char* name;
    std::set<std::string> watch;
    std::optional<std::string> mask;
    std::vector<SDL_Event> events;
    Lines expected;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

std::string PrintCase(const testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

class ActionPhases : public testing::TestWithParam<Case> {};

TEST_P(ActionPhases, GiveTheseCallbacks) {
    const Case& c = GetParam();
    Rig rig(c.watch);
    if (c.mask)
        rig.controls.SetBindingMask(c.mask);
    EXPECT_EQ(rig.Run(c.events), c.expected);
}

const SDL_Scancode W = SDL_SCANCODE_W, D = SDL_SCANCODE_D, UP = SDL_SCANCODE_UP, ESC = SDL_SCANCODE_ESCAPE;

INSTANTIATE_TEST_SUITE_P(
    Sequences, ActionPhases,
    testing::Values(
        // Value: starts and performs as it leaves zero, performs on each change, cancels at zero; a 2D
        // composite is (right - left, up - down), normalised when longer than 1.
        Case{"CompositeValue",
             {"move"},
             {},
             {Key(W, true), Key(D, true), Key(W, false), Key(D, false)},
             {"move started (0,1) <Keyboard>/w", "move performed (0,1) <Keyboard>/w",
              "move performed (0.7071,0.7071) <Keyboard>/w", "move performed (1,0) <Keyboard>/d",
              "move canceled (0,0) <Keyboard>/d"}},
        // Two composites pressing the same way: the one already driving keeps the action.
        Case{"EqualControlsDoNotFlip",
             {"move"},
             {},
             {Key(W, true), Key(UP, true), Key(W, false), Key(UP, false)},
             {"move started (0,1) <Keyboard>/w", "move performed (0,1) <Keyboard>/w",
              "move performed (0,1) <Keyboard>/upArrow", "move canceled (0,0) <Keyboard>/upArrow"}},
        Case{"KeyRepeatIsNoPress",
             {"move", "settings"},
             {},
             {Key(W, true), Key(W, true, true), Key(W, true, true), Key(W, false), Key(ESC, true),
              Key(ESC, true, true), Key(ESC, false)},
             {"move started (0,1) <Keyboard>/w", "move performed (0,1) <Keyboard>/w",
              "move canceled (0,0) <Keyboard>/w", "settings performed 1 <Keyboard>/escape",
              "settings performed 0 <Keyboard>/escape"}},
        // Button: starts and performs once at the press, cancels at the release.
        Case{"Button",
             {"peak"},
             {},
             {MouseButton(SDL_BUTTON_RIGHT, true), MouseButton(SDL_BUTTON_RIGHT, false)},
             {"peak started 1 <Mouse>/rightButton", "peak performed 1 <Mouse>/rightButton",
              "peak canceled 0 <Mouse>/rightButton"}},
        // Deltas sum a frame's events and perform once in each frame with motion; y grows up.
        Case{"MouseDeltaPerFrame",
             {"drag"},
             {},
             {MouseMotion(10, 10, 3, 4), MouseMotion(13, 14, 3, 4), Frame(), MouseMotion(16, 18, 3, 4),
              Frame(), MouseMotion(19, 22, 3, 4), Frame(), Frame(), Frame()},
             {"drag started (6,-8) <Mouse>/delta", "drag performed (6,-8) <Mouse>/delta",
              "drag performed (3,-4) <Mouse>/delta", "drag performed (3,-4) <Mouse>/delta",
              "drag canceled (0,0) <Mouse>/delta"}},
        // The pointer reports once a frame, where the frame left it.
        Case{"PositionFromTheBottomOncePerFrame",
             {"mouseover"},
             {},
             {MouseMotion(10, 0, 0, 0), Frame(), MouseMotion(300, 200, 0, 0),
              MouseMotion(10, kScreenHeight - 1, 0, 0), Frame()},
             {"mouseover started (10,599) <Mouse>/position", "mouseover performed (10,599) <Mouse>/position",
              "mouseover performed (10,0) <Mouse>/position"}},
        Case{"ScrollPerFrame",
             {"change"},
             {},
             {Wheel(0, 1), Wheel(0, 1), Frame(), Frame()},
             {"change started (0,2) <Mouse>/scroll", "change performed (0,2) <Mouse>/scroll",
              "change canceled (0,0) <Mouse>/scroll"}},
        // SDL's copies of touches as mouse events: the touchscreen reports the touch itself.
        Case{
            "MouseMadeFromTouchIsDropped",
            {"click", "drag", "mouseover", "change"},
            {},
            {MouseMotion(5, 5, 2, 2, SDL_TOUCH_MOUSEID),
             MouseButton(SDL_BUTTON_LEFT, true, SDL_TOUCH_MOUSEID),
             MouseButton(SDL_BUTTON_LEFT, false, SDL_TOUCH_MOUSEID), Wheel(0, 1, SDL_TOUCH_MOUSEID), Frame()},
            {}},
        // And the other way round: SDL's touches made from the mouse.
        Case{"TouchMadeFromMouseIsDropped",
             {"pressed", "drag", "hover", "touchstarted"},
             {},
             {Finger(SDL_FINGERDOWN, 0.5f, 0.5f, 0, 0, 1, SDL_MOUSE_TOUCHID),
              Finger(SDL_FINGERMOTION, 0.6f, 0.5f, 0.1f, 0, 1, SDL_MOUSE_TOUCHID),
              Finger(SDL_FINGERUP, 0.6f, 0.5f, 0, 0, 1, SDL_MOUSE_TOUCHID), Frame()},
             {}},
        Case{"Touch",
             {"pressed", "touchstarted", "drag", "hover"},
             {},
             {Finger(SDL_FINGERDOWN, 0.5f, 0.25f), Finger(SDL_FINGERDOWN, 0.9f, 0.9f, 0, 0, 2),
              Finger(SDL_FINGERMOTION, 0.55f, 0.25f, 0.05f, 0), Frame(), Finger(SDL_FINGERUP, 0.55f, 0.25f),
              Frame()},
             {"touchstarted started (400,450) <Touchscreen>/primaryTouch/startPosition",
              "touchstarted performed (400,450) <Touchscreen>/primaryTouch/startPosition",
              "hover started (400,450) <Touchscreen>/position",
              "hover performed (400,450) <Touchscreen>/position", "pressed started 1 <Touchscreen>/press",
              "pressed performed 1 <Touchscreen>/press", "hover performed (440,450) <Touchscreen>/position",
              "drag started (40,0) <Touchscreen>/delta", "drag performed (40,0) <Touchscreen>/delta",
              "pressed canceled 0 <Touchscreen>/press", "drag canceled (0,0) <Touchscreen>/delta"}},
        // Focus loss lets go of everything: the release that follows changes nothing.
        Case{"FocusLossCancels",
             {"move", "peak"},
             {},
             {Key(W, true), MouseButton(SDL_BUTTON_RIGHT, true), Window(SDL_WINDOWEVENT_FOCUS_LOST),
              Key(W, false), MouseButton(SDL_BUTTON_RIGHT, false)},
             {"move started (0,1) <Keyboard>/w", "move performed (0,1) <Keyboard>/w",
              "peak started 1 <Mouse>/rightButton", "peak performed 1 <Mouse>/rightButton",
              "move canceled (0,0) <Keyboard>/w", "peak canceled 0 <Mouse>/rightButton"}},
        // Under the Gamepad scheme the keyboard's bindings (group Desktop) are out, Escape's too.
        Case{"MaskLeavesOtherSchemesOut",
             {"move", "settings", "click"},
             "Gamepad",
             {Key(W, true), Key(W, false), Key(ESC, true), Key(ESC, false), Key(SDL_SCANCODE_SPACE, true)},
             {}},
        Case{"ModifierHasNoBinding",
             {"modifier"},
             {},
             {Key(SDL_SCANCODE_LSHIFT, true), Key(SDL_SCANCODE_LCTRL, true),
              MouseButton(SDL_BUTTON_MIDDLE, true)},
             {}}),
    PrintCase);

}  // namespace
