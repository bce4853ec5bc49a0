/*
 * Keeps test time apart from real time: the world moves only when a test advances the shared clock
 * and ticks. The constructor wires clock, world and physics together and spends the first frame;
 * after that a test builds objects with the maker methods, runs Steps or Seconds, and looks at
 * transforms, bodies or a Recorder placed on an object.
 */
#pragma once
// A World on a virtual clock with its physics, stepped frame by frame, and makers of common bodies.

#include <engine/World.h>
#include <gtest/gtest.h>
#include <physics/BoxCollider.h>
#include <physics/ContactListener.h>
#include <physics/MeshCollider.h>
#include <physics/PhysicsWorld.h>
#include <physics/Rigidbody.h>
#include <physics/SphereCollider.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace physics_test {

using engine::GameObject;
using engine::Quaternion;
using engine::Vector3;

constexpr double kFrame = 1.0 / 50.0;  // one fixed step per frame, so a frame is a step

// MakeOptions() replaces the clock made here with the fixture's own, so this one serves only
// direct callers.
inline engine::WorldOptions Options() {
    engine::WorldOptions o;
    o.name = "physics";
    o.clock = std::make_shared<engine::VirtualClock>();
    o.seed = 1;
    o.dataDir = std::filesystem::path(::testing::TempDir()) / "physics-world";
    return o;
}

// Records what a component of an object is told, with the other object's name and tag.
class Recorder : public engine::Component, public physics::ContactListener {
  public:
    struct Entry {
        std::string what, other, tag;
    };
    std::vector<Entry> entries;

    void OnCollisionEnter(const physics::Collision& c) override { Add("CollisionEnter", c); }
    void OnCollisionStay(const physics::Collision& c) override { Add("CollisionStay", c); }
    void OnCollisionExit(const physics::Collision& c) override { Add("CollisionExit", c); }
    void OnTriggerEnter(physics::Collider& other) override { Add("TriggerEnter", other); }
    void OnTriggerStay(physics::Collider& other) override { Add("TriggerStay", other); }
    void OnTriggerExit(physics::Collider& other) override { Add("TriggerExit", other); }

    // Matches the whole text, so a misspelt event name gives 0 and would let a check for "did not
    // happen" pass.
    size_t Count(const std::string& what) const {
        size_t n = 0;
        for (auto& e : entries)
            n += e.what == what;
        return n;
    }
    // Null if there is no such entry. The pointer goes into entries, so the next recorded event or
    // a clear() can leave it dangling.
    const Entry* First(const std::string& what) const {
        for (auto& e : entries) {
            if (e.what == what)
                return &e;
        }
        return nullptr;
    }

  private:
    // Name and tag are stored as strings of the entry's own, so a log can still be read after the
    // other object is destroyed.
    void Add(const char* what, const physics::Collision& c) {
        entries.push_back({what, c.gameObject().name(), c.tag()});
    }
    void Add(const char* what, physics::Collider& other) {
        entries.push_back({what, other.gameObject().name(), other.gameObject().tag()});
    }
};

class PhysicsTest : public ::testing::Test {
  protected:
    PhysicsTest() : clock_(std::make_shared<engine::VirtualClock>()), world_(MakeOptions()) {
        world_.time().maximumDeltaTime = 1;
        physics_ = &physics::PhysicsWorld::Of(world_);
        world_.Tick();  // the first frame only starts the clock
    }

    engine::WorldOptions MakeOptions() {
        engine::WorldOptions o = Options();
        o.clock = clock_;
        return o;
    }

    // The clock advances before each tick; a tick without it would see no time pass, and no step
    // would be due.
    void Steps(int n) {
        for (int i = 0; i < n; ++i) {
            clock_->Advance(kFrame);
            world_.Tick();
        }
    }
    // Rounds to the nearest frame: 1.5 seconds are 75 steps. A bare cast would lose a step
    // whenever the division came out just below a whole number.
    void Seconds(double s) { Steps(static_cast<int>(s / kFrame + 0.5)); }

    GameObject& Object(const std::string& name, Vector3 position, std::string tag = "Untagged",
                       int layer = 0) {
        GameObject& o = world_.CreateObject(name);
        o.transform().SetPosition(position);
        o.SetTag(std::move(tag));
        o.SetLayer(layer);
        return o;
    }
    // The size is the full edge length, not half of it: the floor, 1 high and centred at -0.5,
    // ends at 0.
    physics::BoxCollider& Box(GameObject& o, Vector3 size = Vector3::one()) {
        auto& c = o.AddComponent<physics::BoxCollider>();
        c.SetSize(size);
        return c;
    }
    physics::Rigidbody& Body(GameObject& o, bool gravity = true, bool kinematic = false) {
        auto& rb = o.AddComponent<physics::Rigidbody>();
        rb.SetUseGravity(gravity);
        rb.SetKinematic(kinematic);
        return rb;
    }
    // A wide static floor whose top is at y = 0.
    GameObject& Floor(std::string tag = "Untagged") {
        GameObject& f = Object("floor", {0, -0.5f, 0}, std::move(tag));
        Box(f, {50, 1, 50});
        return f;
    }

    // Must stay declared before world_: members are initialised in this order, and MakeOptions()
    // hands the clock to the world.
    std::shared_ptr<engine::VirtualClock> clock_;
    engine::World world_;
    physics::PhysicsWorld* physics_ = nullptr;
};

}  // namespace physics_test
