/*
 * Checks that colliders touch only within one collision group while raycasts see every group. Each
 * test gives its boxes groups, steps the world with Steps or Seconds, and then reads Recorder
 * logs, positions or the number of spaces. The longer tests run in phases that build on each
 * other: the log is cleared between phases, so a count covers only what happened since. Positions
 * serve as a second witness, because a piece whose group differs from the floor's falls through
 * it.
 */
#include "platform/physics/PhysicsFixture.h"

#include <engine/LogCapture.h>

namespace physics_test {
namespace {

using physics::Rigidbody;

// The object must already have a box, since the result of GetComponent is dereferenced unchecked.
// Call Box() on it first.
physics::BoxCollider& BoxOf(GameObject& o) {
    return *o.GetComponent<physics::BoxCollider>();
}

struct OverlapCase {
    const char* name;
    bool trigger;
    // Zero is an ordinary group here and not a wildcard: the case with 0 and 5 expects no touch.
    std::uint64_t groupA, groupB;
    bool touch;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OverlapCase. Failures then show the case's name in place of its raw bytes.
void PrintTo(const OverlapCase& c, std::ostream* os) {
    *os << c.name;
}

class OverlapTest : public PhysicsTest, public ::testing::WithParamInterface<OverlapCase> {};

TEST_P(OverlapTest, OnlyCollidersOfOneGroupTouch) {
    const OverlapCase& c = GetParam();
    GameObject& shell = Object("shell", {0, 0, 0});
    Box(shell).SetTrigger(c.trigger);
    BoxOf(shell).SetCollisionGroup(c.groupA);
    auto& shellLog = shell.AddComponent<Recorder>();
    // The piece starts inside the shell: a kinematic one for a trigger, a floating dynamic one for a solid
    // shell (static and kinematic colliders never touch each other).
    constexpr Vector3 kInside = {0.5f, 0, 0};
    GameObject& piece = Object("piece", kInside);
    Box(piece, {0.5f, 0.5f, 0.5f}).SetCollisionGroup(c.groupB);
    // Gravity is off, so a shift of the piece can come only from being pushed out of the shell.
    Body(piece, false, c.trigger);
    auto& pieceLog = piece.AddComponent<Recorder>();
    Steps(3);
    // Has to be read before the teleport below, which would count as a shift of more than 5 units.
    const bool pushedOut = (piece.transform().position() - kInside).magnitude() > 0.01f;
    // Far enough to end the overlap: the shell reaches x = -0.5, and the piece now ends at -4.75.
    // The two steps after it let the exit be reported.
    piece.transform().SetPosition({-5, 0, 0});
    Steps(2);

    const std::string enter = c.trigger ? "TriggerEnter" : "CollisionEnter";
    const std::string exit = c.trigger ? "TriggerExit" : "CollisionExit";
    if (c.touch) {
        // At least one, as a solid pair may part and touch again while it is pushed out. The exits
        // must then match the enters, however many there were.
        EXPECT_GE(shellLog.Count(enter), 1u);
        EXPECT_GE(pieceLog.Count(enter), 1u);
        EXPECT_EQ(shellLog.Count(exit), shellLog.Count(enter));
        // A touching solid shell pushes the piece; a trigger reports the touch and leaves the
        // piece where it is.
        EXPECT_EQ(pushedOut, !c.trigger);
    } else {
        EXPECT_TRUE(shellLog.entries.empty());
        EXPECT_TRUE(pieceLog.entries.empty());
        EXPECT_FALSE(pushedOut);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OverlapTest,
                         ::testing::Values(OverlapCase{"solid same group", false, 4, 4, true},
                                           OverlapCase{"solid other group", false, 4, 5, false},
                                           OverlapCase{"solid group zero and another", false, 0, 5, false},
                                           OverlapCase{"trigger same group", true, 4, 4, true},
                                           OverlapCase{"trigger other group", true, 4, 5, false}),
                         [](const auto& info) {
                             // GoogleTest takes only letters, digits and underscores in a
                             // parameter name, and the names must stay distinct after the change:
                             // "solid same group" becomes solid_same_group.
                             std::string n = info.param.name;
                             for (char& ch : n) {
                                 // The cast matters because isalnum is undefined for a negative
                                 // char.
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             }
                             return n;
                         });

TEST_F(PhysicsTest, ChangingGroupMovesABodyAndRestingGroupsKeepTheirContacts) {
    constexpr std::uint64_t kBoard = 1, kOther = 2;
    GameObject& floor = Floor("PuzzleBase");
    BoxOf(floor).SetCollisionGroup(kBoard);
    auto& floorLog = floor.AddComponent<Recorder>();
    GameObject& piece = Object("piece", {0, 1, 0}, "PuzzlePiece");
    Box(piece).SetCollisionGroup(kBoard);
    auto& rb = Body(piece);

    Seconds(4);  // lands and falls asleep
    ASSERT_TRUE(rb.IsSleeping());
    // A unit box resting on a floor whose top is at 0 has its centre at 0.5.
    EXPECT_NEAR(piece.transform().position().y, 0.5f, 0.05f);
    EXPECT_EQ(floorLog.Count("CollisionEnter"), 1u);
    // Asleep, the pair stands as it is: no Stay, no Exit, no new Enter.
    floorLog.entries.clear();
    Seconds(1);
    EXPECT_TRUE(floorLog.entries.empty());
    // Woken, it reports Stay again.
    rb.WakeUp();
    Steps(2);
    EXPECT_GT(floorLog.Count("CollisionStay"), 0u);
    EXPECT_EQ(floorLog.Count("CollisionEnter"), 0u);

    // Into another group: the contact ends and the piece falls through.
    floorLog.entries.clear();
    BoxOf(piece).SetCollisionGroup(kOther);
    // One second of free fall is about 4.9 units, which takes the piece from 0.5 to about -4.4,
    // well past the limit of -1.
    Seconds(1);
    EXPECT_EQ(floorLog.Count("CollisionExit"), 1u);
    EXPECT_LT(piece.transform().position().y, -1.0f);

    // Back into the board's group: it lands again.
    floorLog.entries.clear();
    piece.transform().SetPosition({0, 1, 0});
    // The fall left a downward speed of nearly 10; without this the piece would hit the floor with
    // it instead of dropping from rest.
    rb.SetVelocity({});
    BoxOf(piece).SetCollisionGroup(kBoard);
    Seconds(1.5);
    EXPECT_EQ(floorLog.Count("CollisionEnter"), 1u);
    EXPECT_NEAR(piece.transform().position().y, 0.5f, 0.05f);
}

// No step runs between creating the boxes and casting, so the query itself must see new and
// deactivated colliders. The nearest box is neither first nor last in the list, so creation order
// cannot give the right answer by chance.
TEST_F(PhysicsTest, RaycastFindsTheNearestHitOfAllGroups) {
    constexpr int kOtherLayer = 3;
    struct Placed {
        const char* name;
        float x;
        std::uint64_t group;
        int layer;
    } placed[] = {{"far", 4, 5, 0}, {"near", -2, 9, kOtherLayer}, {"middle", 1, 0, 0}};
    std::vector<GameObject*> objects;
    for (const Placed& p : placed) {
        GameObject& o = Object(p.name, {p.x, 0, 0}, "Untagged", p.layer);
        Box(o).SetCollisionGroup(p.group);
        objects.push_back(&o);
    }
    auto hit = physics_->Raycast({-10, 0, 0}, {1, 0, 0});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->gameObject().name(), "near");
    // The ray meets the front face, half a unit before the centre: -2 - 0.5 + 10 = 7.5. For
    // "middle" it is 1 - 0.5 + 10 = 10.5.
    EXPECT_NEAR(hit->distance, 7.5f, 1e-3f);

    hit = physics_->Raycast({-10, 0, 0}, {1, 0, 0}, 100, physics::LayerBit(0));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->gameObject().name(), "middle");
    EXPECT_NEAR(hit->distance, 10.5f, 1e-3f);

    // The index follows the order of placed, so 2 is "middle".
    objects[2]->SetActive(false);
    hit = physics_->Raycast({-10, 0, 0}, {1, 0, 0}, 100, physics::LayerBit(0));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->gameObject().name(), "far");
    // A reach of 7 stops half a unit short of the nearest face at 7.5.
    EXPECT_FALSE(physics_->Raycast({-10, 0, 0}, {1, 0, 0}, 7, physics::kAllLayers));
}

TEST_F(PhysicsTest, GravityReachesRestingAndNewGroups) {
    constexpr std::uint64_t kBoard = 3, kLater = 77;
    Floor().GetComponent<physics::BoxCollider>()->SetCollisionGroup(kBoard);
    GameObject& piece = Object("piece", {0, 0.5f, 0});
    Box(piece).SetCollisionGroup(kBoard);
    auto& rb = Body(piece);
    Seconds(3);
    ASSERT_TRUE(rb.IsSleeping());

    // Gravity now points up while the piece is asleep, so the change must also wake it. From rest,
    // one second lifts a body by about 4.9 units.
    physics_->SetGravity({0, 9.81f, 0});
    // Overlaps the floor box, but its group differs, so the floor neither holds it nor pushes it.
    // Its group is first used after the change and must start with the new gravity.
    GameObject& late = Object("late", {5, 0, 0});
    Box(late).SetCollisionGroup(kLater);
    Body(late);
    Seconds(1);
    EXPECT_GT(piece.transform().position().y, 2.0f);
    EXPECT_GT(late.transform().position().y, 2.0f);
}

TEST_F(PhysicsTest, BodyWithCollidersOfMixedGroupsTakesItsFirstGroup) {
    engine::log::Capture capture;
    // The warning checked below is of this level, so the level has to let it through before the
    // body is made.
    engine::log::SetLevel(engine::log::Level::Warn);
    // The floor shares the group of the piece's first collider. Had the body taken group 2, it
    // would be some 10 units below the floor after 1.5 seconds.
    Floor().GetComponent<physics::BoxCollider>()->SetCollisionGroup(1);
    GameObject& piece = Object("mixed", {0, 1, 0});
    Box(piece).SetCollisionGroup(1);
    auto& second = piece.AddComponent<physics::BoxCollider>();
    second.SetCollisionGroup(2);
    second.SetCenter({0, 0, 2});
    Body(piece);
    Seconds(1.5);
    engine::log::SetLevel(engine::log::Level::Error);
    EXPECT_TRUE(capture.Contains("mixed: the colliders of one body are in different collision groups"));
    EXPECT_NEAR(piece.transform().position().y, 0.5f, 0.1f);
}

TEST_F(PhysicsTest, AGroupsSpaceGoesWithItsLastColliderAlsoATriggerWithoutAShape) {
    const size_t before = physics_->SpaceCount();
    std::vector<GameObject*> made;
    for (std::uint64_t group = 1; group <= 4; ++group) {
        GameObject& piece = Object("piece", {0, 1, 0});
        Box(piece).SetCollisionGroup(group);
        Body(piece);
        GameObject& shell = Object("shell", {0, 0, 0});
        auto& outline = shell.AddComponent<physics::MeshCollider>();  // no mesh yet: nothing to touch
        outline.SetTrigger(true);
        outline.SetCollisionGroup(group);
        // The piece goes in before its shell, so the later loop destroys the shapeless trigger
        // last in each group. That trigger alone then keeps the group's space in use.
        made.insert(made.end(), {&piece, &shell});
    }
    Seconds(0.1);
    // Two colliders per group still make one space: four groups add four, not eight.
    EXPECT_EQ(physics_->SpaceCount(), before + 4);
    for (GameObject* o : made)
        world_.DestroyImmediate(*o);
    Seconds(0.1);
    EXPECT_EQ(physics_->SpaceCount(), before);
}

}  // namespace
}  // namespace physics_test
