/*
 * Turns a tracked hand into a pointer. Start calls Listen, which builds the controls once for the
 * local player and subscribes to the trigger and to device changes; those callbacks lead to
 * Trigger and FollowDevice. Update redraws the line each time from the current pose, and Trigger
 * casts its rays with the same origin, direction and length. Both ask IsPreferred first, so a
 * change of preferred side needs no new subscriptions.
 */
#include "player/PuzzlerHand.h"

#include "player/PuzzlerController.h"
#include "player/Puzzlers.h"
#include "puzzle/PuzzleLayers.h"
#include "puzzle/PuzzlePiece.h"

#include <engine/GameObject.h>
#include <engine/Log.h>
#include <engine/Transform.h>
#include <engine/World.h>
#include <input/InputSystem.h>
#include <input/PuzzlerControls.h>
#include <physics/PhysicsWorld.h>
#include <render/LineRenderer.h>
#include <xr/PanelButton.h>
#include <xr/TrackedPoseDriver.h>
#include <xr/XrSystem.h>

namespace {

// Every value other than LEFT, NONE included, maps to the right hand.
xr::Hand SideOf(Korvel::PreferredController c) {
    return c == Korvel::PreferredController::LEFT ? xr::Hand::Left : xr::Hand::Right;
}

// The first component of type T on the object or its parents.
template <class T>
T* InParents(engine::GameObject& o) {
    for (engine::Transform* t = &o.transform(); t; t = t->parent()) {
        if (T* c = t->gameObject().GetComponent<T>())
            return c;
    }
    return nullptr;
}

}  // namespace

PuzzlerHand::PuzzlerHand() = default;
PuzzlerHand::~PuzzlerHand() = default;

PuzzlerController* PuzzlerHand::puzzlerController() const {
    return InParents<PuzzlerController>(gameObject());
}

bool PuzzlerHand::IsPreferred() const {
    const PuzzlerController* c = puzzlerController();
    // The avatar's own configuration wins; the global setting counts only for a hand with no
    // PuzzlerController above it.
    const Korvel::PreferredController preferred =
        c ? c->playerConfiguration.controller : Korvel::PlayerSettings::controller();
    // NONE is ruled out first, so that a hand whose own controller field is NONE does not match
    // it.
    return preferred != Korvel::PreferredController::NONE && preferred == controller;
}

engine::Vector3 PuzzlerHand::trackedPosition() const {
    return (trackedReference ? *trackedReference : transform()).position();
}

engine::Vector3 PuzzlerHand::pointing() const {
    return (trackedReference ? *trackedReference : transform()).rotation() * engine::Vector3::forward();
}

void PuzzlerHand::Start() {
    if (!lineRenderer)
        lineRenderer = gameObject().GetComponent<render::LineRenderer>();
    Listen();
    Update();
}

void PuzzlerHand::OnEnable() {
    // Before Start has run there are no controls yet; Listen then enables the actions itself at
    // its end.
    if (controls_)
        controls_->puzzle().Enable();
}

void PuzzlerHand::OnDisable() {
    if (controls_)
        controls_->puzzle().Disable();
}

void PuzzlerHand::OnDestroy() {
    // The subscriptions go before the controls, because their callbacks use controls_ through
    // this.
    trigger_ = {};
    added_ = {};
    removed_ = {};
    controls_.reset();
}

void PuzzlerHand::Listen() {
    // The other players' hands in a client are there to be seen: only the local player's listen, and
    // only his follow this headset's controllers.
    const Puzzlers* root = InParents<Puzzlers>(gameObject());
    if (!root || !root->IsLocalPlayer()) {
        if (auto* driver = gameObject().GetComponent<xr::TrackedPoseDriver>())
            driver->SetEnabled(false);
        return;
    }
    // Keeps a repeated call from replacing the controls under the live trigger subscription.
    if (controls_)
        return;
    input::InputSystem& input = input::InputSystem::Of(world());
    controls_ = std::make_unique<input::PuzzlerControls>(input);
    controls_->SetBindingMask("XR");
    trigger_ = controls_->FindAction("trigger", true)
                   ->Subscribe(input::Phase::Performed, [this](const input::CallbackContext&) { Trigger(); });
    added_ = input.deviceAdded.Subscribe([this](input::Device&) { FollowDevice(); });
    removed_ = input.deviceRemoved.Subscribe([this](input::Device& gone) {
        // Told before it goes: the hand then has none.
        const auto& now = controls_->devices();
        // The list is emptied rather than rebuilt with FollowDevice, which could find the leaving
        // device still listed.
        if (now && !now->empty() && now->front() == gone.id())
            controls_->SetDevices(std::vector<int>{});
    });
    // Picks up a controller that was connected before the subscription to deviceAdded existed.
    FollowDevice();
    if (isActiveAndEnabled())
        controls_->puzzle().Enable();
}

void PuzzlerHand::FollowDevice() {
    if (!controls_)
        return;
    // Its own controller only, or none at all while the headset has no session.
    std::vector<int> own;
    for (input::Device* d : input::InputSystem::Of(world()).devices()) {
        if (d->kind() == input::DeviceKind::XRController && d->usage() == xr::UsageOf(SideOf(controller)))
            own.push_back(d->id());
    }
    // Set even when nothing matched: the empty list leaves the hand without a device.
    controls_->SetDevices(std::move(own));
}

void PuzzlerHand::Update() {
    const bool shown = IsPreferred();
    if (!lineRenderer)
        return;
    // Set before the early return, so that a hand that stops being preferred also hides its line.
    lineRenderer->SetEnabled(shown);
    if (!shown)
        return;
    // From (0, 1, 0) along (0, 0, 1) with the default length of 75, the line ends at (0, 1, 75).
    points = {trackedPosition(), trackedPosition() + pointing() * lineRendererDistance};
    lineRenderer->positions.assign(points.begin(), points.end());
}

void PuzzlerHand::SendHaptic(const HapticConfig& config) {
    if (xr::XrSystem* system = xr::XrSystem::Of(world()))
        system->SendHapticImpulse(SideOf(controller), config.amplitude, config.duration);
}

void PuzzlerHand::Trigger() {
    // Both hands of the local player subscribe to the trigger, so the other hand's press is
    // dropped here.
    if (!IsPreferred())
        return;
    physics::PhysicsWorld& physics = physics::PhysicsWorld::Of(world());
    const engine::Vector3 from = trackedPosition(), along = pointing();
    // A layer name the table does not hold gives an empty mask, which meets nothing.
    const auto mask = [](const char* layer) { return physics::LayerBit(puzzle::NameToLayer(layer)); };
    // A click ends the press, so one press never also picks a piece. A UI hit with no PanelButton
    // on it or its parents falls through to the puzzle box ray.
    if (auto hit = physics.Raycast(from, along, lineRendererDistance, mask(kUiLayer))) {
        if (auto* button = InParents<xr::PanelButton>(hit->gameObject())) {
            button->Click();
            return;
        }
    }
    if (auto hit = physics.Raycast(from, along, lineRendererDistance, mask(kPuzzleBoxLayer))) {
        PuzzlePiece* piece = InParents<PuzzlePiece>(hit->gameObject());
        PuzzlerController* c = puzzlerController();
        if (piece && c)
            c->ChoosePuzzleBoxPiece(piece);
    }
}
