#include <xr/MouseHand.h>

#include <engine/GameObject.h>
#include <engine/Transform.h>
#include <engine/World.h>
#include <input/ActionSet.h>
#include <input/InputSystem.h>
#include <render/Camera.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string_view>

namespace xr {

namespace {

// One button action over the mouse's left button: its press is heard as it happens, so a click that
// begins and ends between two polls still reaches the hand.
constexpr std::string_view kPressAsset = R"({
    "name": "MouseHand",
    "maps": [{
        "name": "hand", "id": "6f0f5a3e-2d0c-5b8e-9a51-0c7e3f1d2a10",
        "actions": [{"name": "press", "type": "Button", "id": "b2d4e6f8-1a3c-5e7a-9c1e-3a5c7e9b1d20",
                     "expectedControlType": "Button", "processors": "", "interactions": "",
                     "initialStateCheck": false}],
        "bindings": [{"name": "", "id": "c3e5a7b9-2b4d-5f8b-8d2f-4b6d8fa0c230", "path": "<Mouse>/leftButton",
                      "interactions": "", "processors": "", "groups": "", "action": "press",
                      "isComposite": false, "isPartOfComposite": false}]
    }],
    "controlSchemes": []
})";

// The hand's hold on the mouse button: pressed since the last poll.
struct MouseButtonWatch {
    std::unique_ptr<input::ActionSet> set;
    engine::Subscription press;
    bool pressedSincePoll = false;
};

}  // namespace

Ray ScreenRay(const engine::Transform& camera, float verticalFieldOfView, engine::Vector2 pixel, int width,
              int height) {
    const float tanHalf = std::tan(verticalFieldOfView * std::numbers::pi_v<float> / 360.0f);
    const float aspect = height > 0 ? float(width) / float(height) : 1.0f;
    // The pixel's centre in -1..1 across the view; the camera looks along its +z.
    const float nx = width > 0 ? (pixel.x + 0.5f) / float(width) * 2 - 1 : 0;
    const float ny = height > 0 ? (pixel.y + 0.5f) / float(height) * 2 - 1 : 0;
    const engine::Vector3 local{nx * tanHalf * aspect, ny * tanHalf, 1};
    return {camera.position(), (camera.rotation() * local).normalized()};
}

engine::Quaternion LookRotation(engine::Vector3 forward, engine::Vector3 up) {
    const engine::Vector3 f = forward.normalized();
    engine::Vector3 r = engine::Vector3::Cross(up, f).normalized();
    if (r.sqrMagnitude() == 0)
        r = engine::Vector3::Cross(engine::Vector3::forward(), f)
                .normalized();  // looking straight up or down
    const engine::Vector3 u = engine::Vector3::Cross(f, r);
    // The rotation matrix's columns are r, u, f.
    const float trace = r.x + u.y + f.z;
    engine::Quaternion q;
    if (trace > 0) {
        const float s = std::sqrt(trace + 1) * 2;
        q = {(u.z - f.y) / s, (f.x - r.z) / s, (r.y - u.x) / s, s / 4};
    } else if (r.x > u.y && r.x > f.z) {
        const float s = std::sqrt(1 + r.x - u.y - f.z) * 2;
        q = {s / 4, (u.x + r.y) / s, (f.x + r.z) / s, (u.z - f.y) / s};
    } else if (u.y > f.z) {
        const float s = std::sqrt(1 + u.y - r.x - f.z) * 2;
        q = {(u.x + r.y) / s, s / 4, (f.y + u.z) / s, (f.x - r.z) / s};
    } else {
        const float s = std::sqrt(1 + f.z - r.x - u.y) * 2;
        q = {(f.x + r.z) / s, (f.y + u.z) / s, s / 4, (r.y - u.x) / s};
    }
    return q.normalized();
}

void FollowMouse(SimulatedRuntime& runtime, engine::World& world, Hand hand,
                 std::function<const render::Camera*()> view, float depth) {
    auto watch = std::make_shared<MouseButtonWatch>();
    input::InputSystem& system = input::InputSystem::Of(world);
    watch->set = std::make_unique<input::ActionSet>(input::ActionAsset::Parse(kPressAsset), system);
    watch->press = watch->set->FindAction("press", true)
                       ->Subscribe(input::Phase::Performed, [w = watch.get()](const input::CallbackContext&) {
                           w->pressedSincePoll = true;
                       });
    watch->set->Enable();
    runtime.beforePoll = [&world, hand, view = std::move(view), depth, watch](FrameState& state) {
        // A click between two polls is reported as held for one.
        const bool clicked = watch->pressedSincePoll;
        watch->pressedSincePoll = false;
        const render::Camera* eye = view ? view() : nullptr;
        input::InputSystem& input = input::InputSystem::Of(world);
        if (!eye || input.screenWidth() <= 0 || input.screenHeight() <= 0)
            return;
        input::Device& mouse = input.mouse();
        const input::InputValue at = mouse.Find("position")->value;
        const engine::Transform& camera = eye->transform();
        const Ray ray = ScreenRay(camera, eye->fieldOfView, {at.v[0], at.v[1]}, input.screenWidth(),
                                  input.screenHeight());
        // The ray is met at `depth` along the camera's own forward, so the hand keeps to one plane.
        const engine::Vector3 ahead = camera.rotation() * engine::Vector3::forward();
        const float along = engine::Vector3::Dot(ray.direction, ahead);
        const engine::Vector3 world_ = ray.origin + ray.direction * (along > 1e-3f ? depth / along : depth);
        const engine::Transform* room = camera.parent();
        ControllerState& c = state.hand(hand);
        c.tracked = true;
        c.pose.position = room ? room->InverseTransformPoint(world_) : world_;
        const engine::Quaternion toRoom = room ? room->rotation().inverse() : engine::Quaternion::identity();
        c.pose.rotation = LookRotation(toRoom * ray.direction);
        c.trigger = clicked ? 1.0f : mouse.Find("leftButton")->value.v[0];
    };
}

}  // namespace xr
