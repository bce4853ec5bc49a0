#include "player/InputManager.h"

#include "core/GameManager.h"
#include "core/PlayerSettings.h"
#include "core/SetupUI.h"
#include "player/PuzzlerController.h"
#include "player/PuzzlerHand.h"
#include "player/Puzzlers.h"

#include <engine/GameObject.h>
#include <engine/Log.h>
#include <engine/World.h>
#include <input/InputSystem.h>
#include <input/PuzzlerControls.h>

namespace Korvel {

namespace {

using Device = GameManager::InputDeviceType;
using input::Phase;

constexpr int kStarted = static_cast<int>(Phase::Started);
constexpr int kPerformed = static_cast<int>(Phase::Performed);
constexpr int kCanceled = static_cast<int>(Phase::Canceled);
constexpr const char* kLeftHandPointer = "<XRController>{LeftHand}/devicePosition";

engine::Vector2 Vector2Of(const input::CallbackContext& c) {
    return c.valueType() == input::ControlType::Vector2 ? c.ReadValue<engine::Vector2>() : engine::Vector2{};
}

}  // namespace

InputManager::InputManager() = default;
InputManager::~InputManager() = default;

PuzzlerController* InputManager::puzzlerController() const {
    const Puzzlers* root = gameObject().GetComponent<Puzzlers>();
    PuzzlerController* controller = root ? root->puzzlerController() : nullptr;
    // Agents make their own actions.
    return controller && !controller->isAgent ? controller : nullptr;
}

void InputManager::OnNetworkSpawn() {
    if (!IsLocalPlayer() || !puzzlerController() || controls_)
        return;
    Wire();
    if (isActiveAndEnabled())
        controls_->puzzle().Enable();
}

void InputManager::OnNetworkDespawn() {
    subscriptions_.clear();
    controls_.reset();
}

void InputManager::OnEnable() {
    if (controls_)
        controls_->puzzle().Enable();
}

void InputManager::OnDisable() {
    if (controls_)
        controls_->puzzle().Disable();
}

template <class Handler>
void InputManager::On(const char* name, std::initializer_list<int> phases, Handler handler) {
    input::Action* action = controls_->FindAction(name, /*throwIfNotFound=*/true);
    for (int phase : phases) {
        subscriptions_.push_back(
            action->Subscribe(static_cast<Phase>(phase), [this, handler](const input::CallbackContext& c) {
                if (PuzzlerController* controller = puzzlerController())
                    handler(*controller, c);
            }));
    }
}

void InputManager::Wire() {
    input::InputSystem& system = input::InputSystem::Of(world());
    controls_ = std::make_unique<input::PuzzlerControls>(system);
    const SetupUI* setup = world().Shared<SetupUI>();
    const Device device = setup ? setup->inputDeviceType : Device::Desktop;
    PuzzlerController& controller = *puzzlerController();
    // A left-handed player points with his left hand: for this run only, his saved remaps stay as they are.
    if (device == Device::XR && controller.playerConfiguration.controller == PreferredController::LEFT) {
        controller.puzzlerHand = controller.leftHand;
        const int pointer = controls_->FindBinding("XR", controls_->FindAction("pointer", true));
        if (pointer >= 0)
            system.SetUnsavedOverride(controls_->bindings()[pointer].id, kLeftHandPointer);
    }
    // Only the bindings of the player's own scheme (and those of none): on a headset the mouse that stands
    // in for a hand must not also drag the piece. A desktop keeps every binding, for it plays with
    // keyboard, mouse and gamepad at once.
    if (device == Device::XR)
        controls_->SetBindingMask("XR");

    // The pause menu opens on the press: "settings" passes the release on too.
    auto settings = [](PuzzlerController& p, const input::CallbackContext& c) {
        if (c.value().Magnitude() > 0)
            p.OpenSettings();
    };
    switch (device) {
        case Device::Mobile:
            On("pressed", {kPerformed, kCanceled},
               [](PuzzlerController& p, const input::CallbackContext& c) { p.Press(c.performed()); });
            On("settings", {kPerformed}, settings);
            break;
        case Device::Desktop:
            On("change", {kPerformed, kCanceled}, [](PuzzlerController& p, const input::CallbackContext& c) {
                p.ScrollStep(c.performed() ? Vector2Of(c) : engine::Vector2{});
            });
            On("settings", {kPerformed}, settings);
            On("click", {kPerformed}, [](PuzzlerController& p, const input::CallbackContext&) { p.Drop(); });
            break;
        case Device::XR:
            // The hand's tracked point, which the headset moved before the pointer reported.
            On("pointer", {kPerformed},
               [](PuzzlerController& p, const input::CallbackContext&) { p.OnXRAction(); });
            On("trigger", {kPerformed},
               [](PuzzlerController& p, const input::CallbackContext&) { p.Drop(); });
            On("settings", {kPerformed}, settings);
            break;
    }
    On("next", {kPerformed},
       [](PuzzlerController& p, const input::CallbackContext&) { p.NextPuzzlePiece(); });
    On("previous", {kPerformed},
       [](PuzzlerController& p, const input::CallbackContext&) { p.PreviousPuzzlePiece(); });
    On("peak", {kPerformed, kCanceled},
       [](PuzzlerController& p, const input::CallbackContext& c) { p.SetPeak(c.performed()); });
    // Only the performed drag moves: a canceled one has no delta to give.
    On("drag", {kPerformed},
       [](PuzzlerController& p, const input::CallbackContext& c) { p.Drag(Vector2Of(c)); });
    On("move", {kPerformed, kCanceled}, [](PuzzlerController& p, const input::CallbackContext& c) {
        p.Move(c.performed() ? Vector2Of(c) : engine::Vector2{});
    });
}

}  // namespace Korvel
