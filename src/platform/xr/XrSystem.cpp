/*
 * Turns each runtime poll into engine state: session changes add or remove the controllers' input
 * devices, focus changes go to the application, poses to the enabled drivers and control values to
 * the devices. EarlyUpdate runs these steps in a fixed order and finds changes by comparing the
 * new poll with state_, which still holds the previous one. Drivers list themselves in the World's
 * local data, so they can be enabled before a runtime is installed.
 */
#include <xr/TrackedPoseDriver.h>
#include <xr/XrSystem.h>

#include <engine/GameObject.h>
#include <engine/Log.h>
#include <engine/Transform.h>
#include <input/ActionSet.h>
#include <input/InputSystem.h>

#include <algorithm>
#include <string>

namespace xr {

namespace {

using input::ControlType;
using input::InputValue;

// An analog control read as a press, with the actions' own press and release points so that a trigger
// held near the press point does not chatter.
bool Pressed(float value, bool wasDown) {
    // A control that is down is held against the release point and one that is up against the
    // press point, so a value between the two keeps its previous answer.
    return value >= (wasDown ? input::ActionSet::kReleasePoint : input::ActionSet::kPressPoint);
}

InputValue Button(bool down) {
    return InputValue::Float(down ? 1.0f : 0.0f, ControlType::Button);
}

}  // namespace

XrSystem& XrSystem::Install(engine::World& world, std::unique_ptr<Runtime> runtime) {
    XrSystem* system = Of(world);
    if (!system)
        system = &world.AddService(std::make_unique<XrSystem>(world));
    else
        system->EndSession();
    // A replaced runtime's devices are gone and state_ is blank by now, so the new runtime's first
    // running poll counts as a session start.
    system->runtime_ = std::move(runtime);
    engine::log::Info("xr: {} runtime", system->runtime_->name());
    return *system;
}

XrSystem::XrSystem(engine::World& world) : world_(world) {}

XrSystem::~XrSystem() = default;

input::Device* XrSystem::device(Hand hand) const {
    // Id 0 means the hand has no device, as before a session and after EndSession.
    const int id = deviceIds_[static_cast<int>(hand)];
    return id ? input::InputSystem::Of(world_).FindDevice(id) : nullptr;
}

void XrSystem::EarlyUpdate() {
    if (!runtime_)
        return;
    FrameState now;
    try {
        now = runtime_->Poll();
    } catch (const std::exception& e) {
        // A runtime that fails is a session lost: the game goes on without the headset's input.
        engine::log::Error("xr: the {} runtime failed: {}", runtime_->name(), e.what());
        // The blank state reads as not running, so a failure takes the ordinary session-loss path
        // below. The runtime is kept and polled again next frame.
        now = FrameState{};
    }
    // The devices must exist before Report looks them up further down in this same frame.
    if (now.sessionRunning && !state_.sessionRunning)
        StartSession();
    // focused() reads state_, so both old values are taken before the assignment overwrites them.
    const bool hadFocus = focused();
    const bool wasRunning = state_.sessionRunning;
    state_ = now;
    if (!now.sessionRunning) {
        if (wasRunning) {
            // Focus goes while the devices still exist, so their controls are let go before
            // EndSession removes them.
            if (hadFocus)
                SetFocus(false);
            EndSession();
        }
        return;
    }
    if (focused() != hadFocus)
        SetFocus(focused());
    MoveDrivers();
    // Without the focus the runtime gives no input: the controls stay at rest where focus loss left them.
    if (!focused())
        return;
    for (Hand hand : kHands)
        Report(hand, now.hand(hand));
}

void XrSystem::StartSession() {
    input::InputSystem& input = input::InputSystem::Of(world_);
    for (Hand hand : kHands) {
        const std::string usage(UsageOf(hand));
        deviceIds_[static_cast<int>(hand)] =
            input.AddDevice(kControllerLayout, usage, usage + " controller").id();
    }
    // Both controls count as up in a new session, so one already held has to reach the press point
    // to register.
    triggerDown_ = gripDown_ = {false, false};
    engine::log::Info("xr: session started ({})", runtime_->name());
}

void XrSystem::EndSession() {
    input::InputSystem& input = input::InputSystem::Of(world_);
    for (int& id : deviceIds_) {
        if (id)
            input.RemoveDevice(id);
        id = 0;
    }
    state_ = FrameState{};
}

void XrSystem::SetFocus(bool focused) {
    engine::Application& app = world_.application();
    // Runs before the early return, so the controls are let go even if the application already
    // counts as unfocused.
    if (!focused)
        input::InputSystem::Of(world_).FocusLost();
    if (app.focused == focused)
        return;
    // Set before the event, so a callback that reads the flag sees the new value.
    app.focused = focused;
    app.focusChanged.Invoke(focused);
}

void XrSystem::MoveDrivers() {
    for (TrackedPoseDriver* d : world_.Local<TrackedPoseDrivers>().enabled) {
        const Pose* pose = nullptr;
        switch (d->source) {
            case TrackedPoseDriver::Source::Head:
                pose = &state_.head;
                break;
            case TrackedPoseDriver::Source::LeftHand:
                pose = state_.hand(Hand::Left).tracked ? &state_.hand(Hand::Left).pose : nullptr;
                break;
            case TrackedPoseDriver::Source::RightHand:
                pose = state_.hand(Hand::Right).tracked ? &state_.hand(Hand::Right).pose : nullptr;
                break;
        }
        // An untracked controller stays where it was last seen.
        if (!pose)
            continue;
        d->transform().SetLocalPosition(pose->position);
        d->transform().SetLocalRotation(pose->rotation);
    }
}

void XrSystem::Report(Hand hand, const ControllerState& now) {
    input::Device* d = device(hand);
    if (!d)
        return;
    input::InputSystem& input = input::InputSystem::Of(world_);
    const int i = static_cast<int>(hand);
    // A control the device does not have is skipped.
    auto set = [&](const char* control, InputValue value) {
        if (input::Control* c = d->Find(control))
            input.SetControl(*c, value);
    };
    // Buttons and axes first, the position last: a press and the move that goes with it in one frame
    // reach the actions in the order the hand made them.
    triggerDown_[i] = Pressed(now.trigger, triggerDown_[i]);
    gripDown_[i] = Pressed(now.grip, gripDown_[i]);
    set("trigger", InputValue::Float(std::clamp(now.trigger, 0.0f, 1.0f)));
    set("triggerPressed", Button(triggerDown_[i]));
    set("grip", InputValue::Float(std::clamp(now.grip, 0.0f, 1.0f)));
    set("gripPressed", Button(gripDown_[i]));
    set("primaryButton", Button(now.primaryButton));
    set("secondaryButton", Button(now.secondaryButton));
    // An untracked hand still reports its buttons and axes; only the position is left unsent.
    if (now.tracked) {
        const engine::Vector3 p = now.pose.position;
        set("devicePosition", InputValue::Vec3(p.x, p.y, p.z));
    }
}

bool XrSystem::SendHapticImpulse(Hand hand, float amplitude, float seconds) {
    if (!runtime_ || !focused())
        return false;
    // Runtimes expect values already in range: amplitude 1.5 goes out as 1 and -2 seconds as 0.
    // The record keeps these clamped values, not the caller's.
    const HapticImpulse pulse{hand, std::clamp(amplitude, 0.0f, 1.0f), std::max(seconds, 0.0f)};
    runtime_->ApplyHaptic(pulse.hand, pulse.amplitude, pulse.seconds);
    haptics_.push_back(pulse);
    return true;
}

// ------------ TrackedPoseDriver ------------

void TrackedPoseDriver::OnEnable() {
    auto& list = world().Local<TrackedPoseDrivers>().enabled;
    // Enabling twice must not list a driver twice.
    if (std::find(list.begin(), list.end(), this) == list.end())
        list.push_back(this);
}

void TrackedPoseDriver::OnDisable() {
    // The list holds plain pointers and owns nothing; leaving it is what stops MoveDrivers from
    // moving this object.
    std::erase(world().Local<TrackedPoseDrivers>().enabled, this);
}

}  // namespace xr
