/*
 * Runs small physical setups and judges them by where bodies come to rest, by the callbacks their
 * Recorders have noted, and by raycasts. Objects are placed first, with their colliders, bodies
 * and listeners, and the simulation is then stepped; contact results mean something only after
 * those steps. Expected positions follow from the shape sizes, with the floor's surface at y = 0.
 * The cases go from plain contacts and triggers over removal during a callback to filtering, ray
 * queries and collision meshes.
 */
#include "platform/physics/PhysicsFixture.h"

#include <engine/LogCapture.h>

namespace physics_test {
namespace {

using physics::LayerBit;
using physics::Rigidbody;

constexpr int kPieceLayer = 8;
constexpr int kShellLayer = 9;

TEST_F(PhysicsTest, ContactCallbacksCarryTheOtherObjectsTag) {
    GameObject& floor = Floor("PuzzleBase");
    auto& floorLog = floor.AddComponent<Recorder>();
    GameObject& piece = Object("piece", {0, 1, 0}, "PuzzlePiece");
    Box(piece);
    Body(piece);
    auto& pieceLog = piece.AddComponent<Recorder>();

    Seconds(1.5);
    // A fatal check, since First is dereferenced next and needs an entry to exist.
    ASSERT_EQ(pieceLog.Count("CollisionEnter"), 1u);
    EXPECT_EQ(pieceLog.First("CollisionEnter")->tag, "PuzzleBase");
    EXPECT_EQ(pieceLog.First("CollisionEnter")->other, "floor");
    EXPECT_GT(pieceLog.Count("CollisionStay"), 0u);
    ASSERT_EQ(floorLog.Count("CollisionEnter"), 1u);
    EXPECT_EQ(floorLog.First("CollisionEnter")->tag, "PuzzlePiece");

    // Lifts the piece clear of the floor without simulating the way up. The following steps have
    // to notice the lost contact and tell both sides exactly once.
    piece.transform().SetPosition({0, 5, 0});
    Steps(2);
    EXPECT_EQ(pieceLog.Count("CollisionExit"), 1u);
    EXPECT_EQ(floorLog.Count("CollisionExit"), 1u);
    EXPECT_EQ(pieceLog.Count("TriggerEnter"), 0u);
}

TEST_F(PhysicsTest, TriggersReportMovingBodiesAndPushNothing) {
    GameObject& shell = Object("shell", {0, 0, 0}, "PuzzleShell");
    Box(shell).SetTrigger(true);
    auto& shellLog = shell.AddComponent<Recorder>();
    GameObject& piece = Object("piece", {5, 0, 0}, "PuzzlePiece");
    Box(piece, {0.5f, 0.5f, 0.5f});
    Body(piece, false, true);
    auto& pieceLog = piece.AddComponent<Recorder>();
    // A static collider never sets off a trigger.
    GameObject& wall = Object("wall", {0, 0, 0});
    Box(wall);

    Steps(2);
    EXPECT_TRUE(shellLog.entries.empty());

    // The half-size cube now spans x from -0.05 to 0.45, well inside the shell, whose faces are at
    // -0.5 and 0.5.
    piece.transform().SetPosition({0.2f, 0, 0});
    Steps(2);
    ASSERT_EQ(shellLog.Count("TriggerEnter"), 1u);
    EXPECT_EQ(shellLog.First("TriggerEnter")->tag, "PuzzlePiece");
    ASSERT_EQ(pieceLog.Count("TriggerEnter"), 1u);
    EXPECT_EQ(pieceLog.First("TriggerEnter")->tag, "PuzzleShell");
    // The piece also overlaps the wall at this point. A kinematic body against a static collider
    // must not count as a collision either.
    EXPECT_EQ(pieceLog.Count("CollisionEnter"), 0u);

    piece.transform().SetPosition({5, 0, 0});
    Steps(2);
    EXPECT_EQ(shellLog.Count("TriggerExit"), 1u);
    EXPECT_EQ(pieceLog.Count("TriggerExit"), 1u);
    // The wall stands inside the shell and is solid, so the ball dropped below would land on it
    // instead of falling through.
    world_.DestroyImmediate(wall);

    // A dynamic body falls through a trigger.
    GameObject& ball = Object("ball", {0, 3, 0});
    ball.AddComponent<physics::SphereCollider>().SetRadius(0.2f);
    Body(ball);
    Seconds(2);
    EXPECT_LT(ball.transform().position().y, -5.0f);
    // One entry came from the piece earlier and at least one more must come from the ball.
    EXPECT_GE(shellLog.Count("TriggerEnter"), 2u);
}

TEST_F(PhysicsTest, AKinematicBodyMovedWhileAloneFlingsNoBodyThatComesLater) {
    GameObject& paddle = Object("paddle", {0, 0, 0});
    Box(paddle, {2, 0.2f, 2});
    auto& moved = Body(paddle, false, true);
    for (int i = 1; i <= 10; ++i) {  // far, while nothing in its space could feel it
        // One unit per step is a very high speed once expressed per second. That is the speed
        // which must not linger in the body after the moves end.
        moved.MovePosition({i * 1.0f, 0, 0});
        Steps(1);
    }
    // The paddle is 2 wide and centred on x = 10, so its side is at 11. The ball's near edge is at
    // 11.18 - 0.2 = 10.98, an overlap of 0.02.
    GameObject& ball = Object("ball", {11.18f, 0, 0});  // just touching its side
    ball.AddComponent<physics::SphereCollider>().SetRadius(0.2f);
    auto& body = Body(ball, false);
    // The target is where the paddle already stands, so its true speed is zero from here on.
    // Anything that throws the ball can only stem from the earlier moves.
    moved.MovePosition({10, 0, 0});
    Steps(5);
    // Parting the slight overlap may push the ball a little, so the limit is 1 and not zero.
    EXPECT_LT(body.velocity().magnitude(), 1.0f) << "no speed left over from the moves made alone";
}

// Disables its own object on the first contact: the step must go on without it.
class Vanisher : public engine::Component, public physics::ContactListener {
  public:
    int calls = 0;
    void OnCollisionEnter(const physics::Collision&) override {
        ++calls;
        // Takes the object out of the simulation while contacts are still being reported, so the
        // code delivering callbacks cannot assume that both partners are still active afterwards.
        gameObject().SetActive(false);
    }
};

TEST_F(PhysicsTest, ListenerThatRemovesItsObjectDuringACallbackIsSafe) {
    GameObject& floor = Floor();
    auto& floorLog = floor.AddComponent<Recorder>();
    // Unit boxes at 0.6 hang 0.1 above their resting height, so a and b both land early and leave
    // most of the second for Stay events.
    GameObject& a = Object("a", {0, 0.6f, 0});
    Box(a);
    Body(a);
    auto& vanisher = a.AddComponent<Vanisher>();
    GameObject& b = Object("b", {3, 0.6f, 0});
    Box(b);
    Body(b);
    auto& bLog = b.AddComponent<Recorder>();

    Seconds(1);
    // A second call would mean that the disabled object was still being told about contacts.
    EXPECT_EQ(vanisher.calls, 1);
    EXPECT_EQ(bLog.Count("CollisionEnter"), 1u);
    // The floor goes on hearing about b; a left in its own callback and ends without Stay or Exit.
    size_t aftera = 0, ofb = 0;
    // For a, anything other than Enter counts as wrong. For b, more than ten Stay entries show
    // that reporting went on well past the step in which a vanished.
    for (auto& e : floorLog.entries) {
        if (e.other == "a" && e.what != "CollisionEnter")
            ++aftera;
        if (e.other == "b" && e.what == "CollisionStay")
            ++ofb;
    }
    EXPECT_EQ(aftera, 0u);
    EXPECT_GT(ofb, 10u);
}

// groupA belongs to the lower piece and groupB to the upper one. collide says whether the two
// should touch each other; both are expected to be held up by a floor in every case.
struct FilterCase {
    const char* name;
    std::uint64_t groupA, groupB;
    bool ignoreLayers;
    bool collide;
};

void PrintTo(const FilterCase& c, std::ostream* os) {
    *os << c.name;
}

class FilterTest : public PhysicsTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(FilterTest, GroupsAndTheLayerMatrixDecideWhoTouches) {
    const FilterCase& c = GetParam();
    // Affects only the pair of layers the two pieces use, so each of them still meets the floor.
    if (c.ignoreLayers)
        physics_->IgnoreLayerCollision(kPieceLayer, kShellLayer);
    // A piece falls onto another piece that rests on the floor; each group has a floor of its own.
    Floor().GetComponent<physics::BoxCollider>()->SetCollisionGroup(c.groupA);
    // With different groups a second floor is needed, or the upper piece would have nothing to
    // land on. With equal groups the first floor serves both.
    if (c.groupB != c.groupA)
        Floor().GetComponent<physics::BoxCollider>()->SetCollisionGroup(c.groupB);
    GameObject& low = Object("low", {0, 0.5f, 0}, "Untagged", kPieceLayer);
    Box(low).SetCollisionGroup(c.groupA);
    Body(low);
    GameObject& high = Object("high", {0, 2, 0}, "Untagged", kShellLayer);
    Box(high).SetCollisionGroup(c.groupB);
    Body(high);
    Seconds(2);
    EXPECT_NEAR(low.transform().position().y, 0.5f, 0.05f) << c.name;
    // The lower box rests with its centre at 0.5 and its top at 1, so a box stacked on it settles
    // at 1.5. If they ignore each other, the upper one sinks through to the floor and also ends at
    // 0.5.
    const float expected = c.collide ? 1.5f : 0.5f;
    EXPECT_NEAR(high.transform().position().y, expected, 0.05f) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, FilterTest,
                         ::testing::Values(FilterCase{"same group", 7, 7, false, true},
                                           FilterCase{"group zero is a group of its own", 0, 7, false, false},
                                           FilterCase{"different groups", 7, 8, false, false},
                                           FilterCase{"ignored layers", 0, 0, true, false}),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "same group" becomes "same_group". The cast matters
                             // because isalnum is undefined for negative char values.
                             for (char& ch : n) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             }
                             return n;
                         });

TEST_F(PhysicsTest, RaycastHonoursTheLayerMaskAndTriggers) {
    // Along the ray from x = -10: a trigger at x = -4, a shell at x = -2, a piece at x = 2.
    GameObject& trigger = Object("trigger", {-4, 0, 0}, "Untagged", kPieceLayer);
    Box(trigger).SetTrigger(true);
    GameObject& shell = Object("shell", {-2, 0, 0}, "PuzzleShell", kShellLayer);
    Box(shell);
    GameObject& piece = Object("piece", {2, 0, 0}, "PuzzlePiece", kPieceLayer);
    Box(piece);
    Body(piece, false);

    // Distances run from the origin at x = -10 to the near face, half a unit before each centre:
    // the trigger at -4 gives 6 - 0.5 = 5.5, the shell 7.5 and the piece 11.5. A null expected
    // object means that the ray must miss.
    struct Case {
        physics::LayerMask mask;
        physics::QueryTriggers triggers;
        const GameObject* expected;
        float distance;
    } cases[] = {
        {physics::kAllLayers, physics::QueryTriggers::Collide, &trigger, 5.5f},
        {physics::kAllLayers, physics::QueryTriggers::Ignore, &shell, 7.5f},
        {LayerBit(kPieceLayer), physics::QueryTriggers::Ignore, &piece, 11.5f},
        {LayerBit(kShellLayer) | LayerBit(kPieceLayer), physics::QueryTriggers::Ignore, &shell, 7.5f},
        {LayerBit(3), physics::QueryTriggers::Collide, nullptr, 0},
    };
    for (const Case& c : cases) {
        auto hit = physics_->Raycast({-10, 0, 0}, {1, 0, 0}, 100, c.mask, c.triggers);
        if (!c.expected) {
            EXPECT_FALSE(hit) << c.mask;
            continue;
        }
        ASSERT_TRUE(hit) << c.mask;
        // Compares addresses, so the hit has to be this very object and not just one with the same
        // name or tag.
        EXPECT_EQ(&hit->gameObject(), c.expected) << c.mask;
        EXPECT_NEAR(hit->distance, c.distance, 1e-3f) << c.mask;
        EXPECT_NEAR(hit->point.x, -10 + c.distance, 1e-3f);
        // The ray travels along +x and meets faces that look back at it, hence a normal of -1.
        EXPECT_NEAR(hit->normal.x, -1, 1e-3f);
    }
    auto pieceHit =
        physics_->Raycast({-10, 0, 0}, {1, 0, 0}, 100, LayerBit(kPieceLayer), physics::QueryTriggers::Ignore);
    ASSERT_TRUE(pieceHit);
    // The hit must also lead from the collider to the body on the same object.
    EXPECT_EQ(pieceHit->rigidbody, piece.GetComponent<Rigidbody>());
    // Too short to reach anything, and a ray without a direction.
    EXPECT_FALSE(physics_->Raycast({-10, 0, 0}, {1, 0, 0}, 5));
    EXPECT_FALSE(physics_->Raycast({-10, 0, 0}, {0, 0, 0}, 100));
}

// A unit cube centred on its origin, as a mesh.
physics::SharedCollisionMesh CubeMesh() {
    auto m = std::make_shared<physics::CollisionMesh>();
    for (int i = 0; i < 8; ++i) {
        // Bits 0, 1 and 2 of i pick the sign of x, y and z. For i = 5 this gives (0.5, -0.5, 0.5).
        // The index list below relies on this numbering, with two triangles for each of the six
        // faces.
        m->vertices.push_back({(i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f});
    }
    m->indices = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                  2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    return m;
}

// A flat square of two triangles at y = 0.
physics::SharedCollisionMesh FloorMesh(float half) {
    auto m = std::make_shared<physics::CollisionMesh>();
    m->vertices = {{-half, 0, -half}, {half, 0, -half}, {half, 0, half}, {-half, 0, half}};
    // Both triangles are wound so that the right-hand rule gives a normal along +y, the side the
    // piece lands on. Swapping two indices would turn a triangle over.
    m->indices = {0, 2, 1, 0, 3, 2};
    return m;
}

TEST_F(PhysicsTest, ConvexMeshPieceRestsOnTriangleMeshFloor) {
    GameObject& floor = Object("floor", {0, 0, 0}, "PuzzleBase");
    floor.AddComponent<physics::MeshCollider>().SetSharedMesh(FloorMesh(5));
    GameObject& piece = Object("piece", {0, 1, 0});
    // The scale has to reach the collision shape too. A unit cube scaled by 0.2 in y has a half
    // height of 0.1, which is the resting height expected below.
    piece.transform().SetLocalScale({0.5f, 0.2f, 0.5f});
    auto& collider = piece.AddComponent<physics::MeshCollider>();
    collider.SetConvex(true);
    collider.SetSharedMesh(CubeMesh());
    Body(piece);
    auto& log = piece.AddComponent<Recorder>();
    // The shell shares the piece's mesh.
    GameObject& shell = Object("shell", {3, 0.1f, 0});
    auto& shellCollider = shell.AddComponent<physics::MeshCollider>();
    shellCollider.SetConvex(true);
    shellCollider.SetTrigger(true);
    // Both colliders now use one mesh under different scales, so the scaling of the piece must not
    // leak into the shell.
    shellCollider.SetSharedMesh(collider.sharedMesh());

    Seconds(2);
    EXPECT_NEAR(piece.transform().position().y, 0.1f, 0.02f);
    ASSERT_GE(log.Count("CollisionEnter"), 1u);
    EXPECT_EQ(log.First("CollisionEnter")->tag, "PuzzleBase");
    // The unscaled shell reaches up to y = 0.6 and the floor below it lies at 0, so the ray meets
    // the shell first. It also shows that a query with default arguments reports triggers.
    auto hit = physics_->Raycast({3, 5, 0}, {0, -1, 0});
    ASSERT_TRUE(hit);
    EXPECT_EQ(&hit->gameObject(), &shell);
}

TEST_F(PhysicsTest, MalformedMeshIsRefusedWithAWarningAndCollidesWithNothing) {
    engine::log::Capture capture;
    // Lets the warning through to the capture. The level goes back to Error once the steps are
    // done.
    engine::log::SetLevel(engine::log::Level::Warn);
    auto bad = std::make_shared<physics::CollisionMesh>();
    bad->vertices = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    // Index 7 points past the three vertices, so using it would read outside the array.
    bad->indices = {0, 1, 7};
    GameObject& o = Object("broken", {0, 0, 0}, "Untagged", kShellLayer);
    o.AddComponent<physics::MeshCollider>().SetSharedMesh(bad);
    // Placed above the inside of the triangle, since 0.2 + 0.2 is less than 1. With a valid third
    // index the ball would hit it.
    GameObject& ball = Object("ball", {0.2f, 1, 0.2f});
    ball.AddComponent<physics::SphereCollider>().SetRadius(0.1f);
    Body(ball);
    Seconds(0.5);
    engine::log::SetLevel(engine::log::Level::Error);
    EXPECT_TRUE(capture.Contains("broken: mesh collider refused its mesh"));
    EXPECT_LT(ball.transform().position().y, 0.0f);  // fell through
    // Queries must miss the refused mesh as well. The ray runs from y = 5 to -5 through the
    // triangle's plane, and the mask keeps the ball out of the result.
    EXPECT_FALSE(physics_->Raycast({0.2f, 5, 0.2f}, {0, -1, 0}, 10, LayerBit(kShellLayer)));
}

}  // namespace
}  // namespace physics_test
