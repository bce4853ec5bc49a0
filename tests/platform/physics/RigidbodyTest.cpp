/*
 * Checks how bodies move under gravity, forces, explosions, constraints and kinematic moves, and
 * how changes to objects reach the physics. Tests about motion over time use Seconds or Steps,
 * which advance the clock and tick the whole world. Tests that compare a speed after exactly one
 * step call FixedStep directly, which leaves the clock alone. Where a loop builds its object at
 * the same place on each pass, it destroys the object at the end, so that the cases don't meet.
 */
#include "platform/physics/PhysicsFixture.h"

#include <cmath>

namespace physics_test {
namespace {

using physics::ForceMode;
using physics::Rigidbody;

// Expected speeds are computed from the same value that is passed to FixedStep, so the two cannot
// drift apart.
constexpr float kStep = engine::Time::kDefaultFixedDeltaTime;

struct MotionCase {
    const char* name;
    bool gravity;
    bool kinematic;
    bool pushed;  // a force, an explosion and a velocity are given too
    bool moves;
};

void PrintTo(const MotionCase& c, std::ostream* os) {
    *os << c.name;
}

class MotionTest : public PhysicsTest, public ::testing::WithParamInterface<MotionCase> {};

// The cases differ in two ways: a body without gravity must stay put until it is pushed, while a
// kinematic one must stay put even then and read back a velocity of zero.
TEST_P(MotionTest, GravityAndForcesMoveOnlyDynamicBodies) {
    const MotionCase& c = GetParam();
    GameObject& o = Object("piece", {0, 10, 0});
    Box(o);
    Rigidbody& rb = Body(o, c.gravity, c.kinematic);
    if (c.pushed) {
        rb.AddForce({0, 0, 500});
        // Negative, so it pulls towards +x, and radius 0 keeps its full strength at a distance of
        // 100.
        rb.AddExplosionForce(-500, {100, 0, 0}, 0);
        rb.SetVelocity({0, 0, 3});
    }
    Seconds(1);
    const Vector3 p = o.transform().position();
    if (c.moves) {
        EXPECT_GT((p - Vector3{0, 10, 0}).magnitude(), 1.0f) << c.name;
    } else {
        EXPECT_EQ(p, (Vector3{0, 10, 0})) << c.name;
        EXPECT_EQ(rb.velocity(), Vector3{}) << c.name;
    }
    if (c.moves && c.gravity && !c.pushed) {
        // Free fall for one second: about g/2 down, and straight down.
        EXPECT_NEAR(p.y, 10 - 9.81f / 2, 0.25f);
        EXPECT_NEAR(p.x, 0, 1e-4f);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MotionTest,
                         ::testing::Values(MotionCase{"dynamic with gravity", true, false, false, true},
                                           MotionCase{"dynamic without gravity", false, false, false, false},
                                           MotionCase{"dynamic without gravity, pushed", false, false, true,
                                                      true},
                                           MotionCase{"kinematic with gravity", true, true, false, false},
                                           MotionCase{"kinematic, pushed", true, true, true, false}),
                         [](const auto& info) {
                             // Each other character becomes its own underscore, so "kinematic,
                             // pushed" turns into kinematic__pushed with two of them.
                             std::string n = info.param.name;
                             for (char& ch : n) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             }
                             return n;
                         });

TEST_F(PhysicsTest, DynamicBodyComesToRestOnTheFloorAndSleeps) {
    Floor();
    GameObject& o = Object("piece", {0, 2, 0});
    Box(o);
    Rigidbody& rb = Body(o);
    // The fall of 1.5 units takes about 0.55 seconds; the rest of the time is for settling and
    // falling asleep.
    Seconds(5);
    EXPECT_NEAR(o.transform().position().y, 0.5f, 0.02f);
    EXPECT_TRUE(rb.IsSleeping());
    // The floor has no Rigidbody and must not be counted as awake, so one sleeping piece brings
    // the count to zero.
    EXPECT_EQ(physics_->AwakeBodyCount(), 0u);
}

struct ExplosionCase {
    const char* name;
    float force;
    Vector3 center;
    float radius;
    float expectedSpeed;  // along +x, world units per second after one step
};

void PrintTo(const ExplosionCase& c, std::ostream* os) {
    *os << c.name;
}

class ExplosionTest : public PhysicsTest, public ::testing::WithParamInterface<ExplosionCase> {};

// Within a radius the strength falls in a straight line: at distance 2 of 4 half is left, giving
// 2.5 instead of 5, and at distance 5 nothing is. Radius 0 means no falloff, not no effect, so a
// centre 1000 units away still gives the full 5.
TEST_P(ExplosionTest, StrengthFallsOffToTheRadiusAndRadiusZeroReachesEverywhere) {
    const ExplosionCase& c = GetParam();
    GameObject& o = Object("piece", {0, 0, 0});
    Box(o);
    Rigidbody& rb = Body(o, false);
    rb.SetMass(2);
    rb.AddExplosionForce(c.force, c.center, c.radius);
    // The explosion only adds a force; the speed appears once a step has integrated it.
    physics_->FixedStep(kStep);
    const Vector3 v = rb.velocity();
    EXPECT_NEAR(v.x, c.expectedSpeed, 1e-3f) << c.name;
    // The centres lie on the x axis through the body, so a speed along y or z would mean a wrong
    // direction.
    EXPECT_NEAR(v.y, 0, 1e-4f) << c.name;
    EXPECT_NEAR(v.z, 0, 1e-4f) << c.name;
}

// A force of 500 on 2 kg over one 0.02 s step changes the speed by 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExplosionTest,
    ::testing::Values(ExplosionCase{"radius 0 near", 500, {-1, 0, 0}, 0, 5},
                      ExplosionCase{"radius 0 far away", 500, {-1000, 0, 0}, 0, 5},
                      ExplosionCase{"negative force pulls towards the centre", -500, {-1000, 0, 0}, 0, -5},
                      ExplosionCase{"half way to the radius", 500, {-2, 0, 0}, 4, 2.5f},
                      ExplosionCase{"beyond the radius", 500, {-5, 0, 0}, 4, 0}),
    [](const auto& info) {
        std::string n = info.param.name;
        for (char& ch : n) {
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        }
        return n;
    });

// With 10 units, 2 kg and a 0.02 s step, the four modes give 0.1, 0.2, 5 and 10: Force uses both
// mass and step, Acceleration only the step, Impulse only the mass, VelocityChange neither.
TEST_F(PhysicsTest, ForceModesScaleByMassAndStep) {
    struct Case {
        ForceMode mode;
        float expected;  // speed after one step for 10 units on 2 kg
    } cases[] = {{ForceMode::Force, 10 * kStep / 2},
                 {ForceMode::Acceleration, 10 * kStep},
                 {ForceMode::Impulse, 10.0f / 2},
                 {ForceMode::VelocityChange, 10}};
    for (const Case& c : cases) {
        GameObject& o = Object("piece", {0, 0, 0});
        Rigidbody& rb = Body(o, false);
        rb.SetMass(2);
        rb.AddForce({10, 0, 0}, c.mode);
        physics_->FixedStep(kStep);
        // The cases have no names, so the mode's number identifies the one that failed.
        EXPECT_NEAR(rb.velocity().x, c.expected, 1e-4f) << static_cast<int>(c.mode);
        world_.DestroyImmediate(o);
    }
}

// A body fast enough to cross a thin wall between two steps is stopped by it only while its continuous
// collision is on.
class ContinuousCollisionTest : public PhysicsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ContinuousCollisionTest, AFastBodyCrossesAThinWallOnlyWithContinuousCollisionOff) {
    const bool continuous = GetParam();
    constexpr float kWallX = 5;
    constexpr float kSpeed = 200;  // 4 units a step: past the 0.05 wall between two steps
    GameObject& wall = Object("wall", {kWallX, 0, 0});
    // Spans x from 4.975 to 5.025. From 0 the shot reaches 4 and then 8, so its box ends at 4.1
    // after one step and begins at 7.9 after the next, and never overlaps the wall at a step.
    Box(wall, {0.05f, 10, 10});
    GameObject& shot = Object("shot", {0, 0, 0});
    Box(shot, {0.2f, 0.2f, 0.2f});
    Rigidbody& rb = Body(shot, /*gravity=*/false);
    rb.SetContinuousCollision(continuous);
    Steps(1);
    rb.SetVelocity({kSpeed, 0, 0});
    Steps(5);
    // One comparison serves both modes: after five steps an unhindered shot is near 20, a stopped
    // one still before the wall.
    EXPECT_EQ(shot.transform().position().x > kWallX, !continuous);
}

INSTANTIATE_TEST_SUITE_P(Modes, ContinuousCollisionTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Continuous" : "Discrete"; });

TEST_F(PhysicsTest, FrozenAxesStayWhileOthersMove) {
    struct Case {
        std::uint32_t constraints;
        bool rotates;
        bool falls;
    } cases[] = {{physics::kConstraintsNone, true, true},
                 {physics::kFreezeRotation, false, true},
                 {physics::kFreezePositionY, true, false},
                 {physics::kFreezeAll, false, false}};
    for (const Case& c : cases) {
        GameObject& o = Object("piece", {0, 10, 0});
        Box(o);
        Rigidbody& rb = Body(o);
        rb.SetConstraints(c.constraints);
        // An impulse, so one call gives a lasting spin; the body then turns through the whole half
        // second unless its rotation is frozen.
        rb.AddTorque({0, 0, 0.1f}, ForceMode::Impulse);
        Seconds(0.5);
        const float turned = Quaternion::Angle(o.transform().rotation(), Quaternion::identity());
        EXPECT_EQ(turned > 1.0f, c.rotates) << c.constraints << " turned " << turned;
        // Half a second of free fall is about 1.2 units, from 10 to 8.8, so 9 separates falling
        // from held.
        EXPECT_EQ(o.transform().position().y < 9.0f, c.falls) << c.constraints;
        world_.DestroyImmediate(o);
    }
}

TEST_F(PhysicsTest, KinematicMovePositionArrivesInOneStepAndPushesDynamicBodies) {
    GameObject& pusher = Object("pusher", {-2, 0, 0});
    Box(pusher);
    Rigidbody& kin = Body(pusher, false, true);
    GameObject& ball = Object("ball", {0, 0, 0});
    ball.AddComponent<physics::SphereCollider>();
    Body(ball, false);

    kin.MovePosition({-1.5f, 0, 0});
    physics_->FixedStep(kStep);
    EXPECT_EQ(pusher.transform().position(), (Vector3{-1.5f, 0, 0}));
    // Forty moves of 0.05 carry the pusher from -1.5 to 0.5 and its front face to x = 1. A ball
    // that was pushed and not passed through must be ahead of that face.
    for (int i = 0; i < 40; ++i) {
        Vector3 p = pusher.transform().position();
        // The next target starts from the position reached, so this relies on each move arriving
        // within its step.
        kin.MovePosition(p + Vector3{0.05f, 0, 0});
        Steps(1);
    }
    EXPECT_GT(ball.transform().position().x, 0.5f);
}

// Only moved kinematic bodies have their state saved in a step: the speed of one comes from its last move
// and is zero again the step after it stops, also when something else is moved meanwhile.
TEST_F(PhysicsTest, AKinematicBodysSpeedFollowsItsMovesAndReturnsToZeroWhenItStops) {
    GameObject& mover = Object("mover", {-5, 0, 0});
    Box(mover);
    Rigidbody& kin = Body(mover, false, true);
    GameObject& other = Object("other", {0, 5, 0});
    Box(other);
    Rigidbody& otherKin = Body(other, false, true);
    GameObject& ball = Object("ball", {5, 0, 0});  // a dynamic body, so that the space is stepped
    ball.AddComponent<physics::SphereCollider>();
    Body(ball, false);
    physics_->FixedStep(kStep);

    kin.MovePosition({-4.9f, 0, 0});
    physics_->FixedStep(kStep);
    // 0.1 units in 0.02 s make a speed of 5; the move of 0.2 further down makes 10.
    EXPECT_NEAR(kin.velocity().x, 0.1f / kStep, 0.05f);
    // Moving the other body here keeps kinematic work in this step, while the first one has to
    // drop back to zero without a new move.
    otherKin.MovePosition({0, 5.2f, 0});
    physics_->FixedStep(kStep);
    EXPECT_NEAR(kin.velocity().x, 0, 1e-4f) << "stopped a step ago";
    EXPECT_NEAR(otherKin.velocity().y, 0.2f / kStep, 0.05f);
    physics_->FixedStep(kStep);
    EXPECT_NEAR(otherKin.velocity().y, 0, 1e-4f);
    mover.transform().SetPosition({-6, 0, 0});  // placed, not moved: no speed from it
    physics_->FixedStep(kStep);
    EXPECT_NEAR(kin.velocity().x, 0, 1e-4f);
}

TEST_F(PhysicsTest, MovingAnObjectTeleportsItsBodyAndItsChildren) {
    GameObject& board = Object("board", {0, 0, 0});
    GameObject& piece = Object("piece", {0, 0, 0});
    piece.transform().SetParent(&board.transform(), false);
    piece.transform().SetLocalPosition({0, 0, 1});
    Box(piece);
    // No step follows before the raycast, so the child's collider has to be in its new place, (10,
    // 0, 1), by the time of the query.
    board.transform().SetPosition({10, 0, 0});

    auto hit = physics_->Raycast({10, 10, 1}, {0, -1, 0});
    ASSERT_TRUE(hit);
    EXPECT_EQ(&hit->gameObject(), &piece);
    EXPECT_NEAR(hit->point.y, 0.5f, 1e-3f);
    // The old place must be empty too, or the collider would have been copied and not moved.
    EXPECT_FALSE(physics_->Raycast({0, 10, 1}, {0, -1, 0}));

    // Scale reaches the shape as well.
    board.transform().SetLocalScale({1, 4, 1});
    hit = physics_->Raycast({10, 10, 1}, {0, -1, 0});
    ASSERT_TRUE(hit);
    // The parent's scale of 4 makes the unit box 4 high, so its top rises from 0.5 to 2.
    EXPECT_NEAR(hit->point.y, 2.0f, 1e-3f);
}

// A Rigidbody and its collider count as one body. Without the Rigidbody the collider stays in the
// world as a static one, so the count reaches zero only when the collider is disabled as well.
TEST_F(PhysicsTest, BodiesLeaveWhenDisabledOrDestroyedAndComeBackWhenEnabled) {
    GameObject& o = Object("piece", {0, 0, 0});
    auto& box = Box(o);
    Rigidbody& rb = Body(o, false);
    EXPECT_EQ(physics_->BodyCount(), 1u);
    rb.SetEnabled(false);
    EXPECT_EQ(physics_->BodyCount(), 1u);  // a static collider still
    box.SetEnabled(false);
    EXPECT_EQ(physics_->BodyCount(), 0u);
    EXPECT_FALSE(physics_->Raycast({0, 10, 0}, {0, -1, 0}));
    box.SetEnabled(true);
    rb.SetEnabled(true);
    // Set after both components are enabled again, so the distance of 1 covered in one second
    // shows that the body is dynamic once more.
    rb.SetVelocity({1, 0, 0});
    Seconds(1);
    EXPECT_NEAR(o.transform().position().x, 1.0f, 0.05f);
    o.SetActive(false);
    EXPECT_EQ(physics_->BodyCount(), 0u);
    o.SetActive(true);
    EXPECT_EQ(physics_->BodyCount(), 1u);
    world_.Destroy(o);
    // Destroy() gets a frame before the count is read, unlike the DestroyImmediate() used in the
    // loops above.
    Steps(1);
    EXPECT_EQ(physics_->BodyCount(), 0u);
}

}  // namespace
}  // namespace physics_test
