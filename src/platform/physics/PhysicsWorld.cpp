#include <btBulletDynamicsCommon.h>
#include <engine/GameObject.h>
#include <engine/Log.h>
#include <physics/Collider.h>
#include <physics/ContactListener.h>
#include <physics/PhysicsWorld.h>
#include <physics/Rigidbody.h>

#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>
#include <LinearMath/btConvexHullComputer.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <new>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace physics {
namespace {

using engine::Quaternion;
using engine::Vector3;

// Shapes closer than this count as touching, world units.
constexpr btScalar kContactOffset = 0.01f;
// Bullet rounds convex shapes by a margin; its default (0.04) is too coarse for thin puzzle pieces.
constexpr btScalar kCollisionMargin = 0.005f;
// A scale axis smaller than this is taken as this, keeping the shape finite.
constexpr float kMinScale = 1e-4f;
constexpr float kScaleTolerance = 1e-5f;
// Continuous collision starts when a body moves more than this fraction of its thinnest extent in a step,
// so that a fast piece does not pass through a thin floor.
constexpr btScalar kCcdThresholdFraction = 0.5f;
constexpr btScalar kCcdSphereFraction = 0.4f;
// Bodies slower than these (world units per second, radians per second) for a while go to sleep.
constexpr btScalar kSleepLinearSpeed = 0.05f;
constexpr btScalar kSleepAngularSpeed = 0.05f;
// Cooked meshes no collider uses any more are swept when the cache has grown by this many entries.
constexpr size_t kCookedSweepMin = 64;

btVector3 ToBt(Vector3 v) {
    return {v.x, v.y, v.z};
}
Vector3 FromBt(const btVector3& v) {
    return {float(v.x()), float(v.y()), float(v.z())};
}
btQuaternion ToBt(Quaternion q) {
    return btQuaternion(q.x, q.y, q.z, q.w);
}
Quaternion FromBt(const btQuaternion& q) {
    return {float(q.x()), float(q.y()), float(q.z()), float(q.w())};
}

float SafeAxis(float s) {
    if (std::fabs(s) >= kMinScale)
        return s;
    return s < 0 ? -kMinScale : kMinScale;
}
Vector3 SafeScale(Vector3 s) {
    return {SafeAxis(s.x), SafeAxis(s.y), SafeAxis(s.z)};
}
Vector3 AbsScale(Vector3 s) {
    return {std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)};
}
bool SameScale(Vector3 a, Vector3 b) {
    return std::fabs(a.x - b.x) <= kScaleTolerance && std::fabs(a.y - b.y) <= kScaleTolerance &&
           std::fabs(a.z - b.z) <= kScaleTolerance;
}

// A mesh in the forms Bullet uses, made once per mesh and kept while a collider uses it.
struct CookedMesh {
    std::vector<btVector3> hull;  // the convex hull's corners, unscaled
    std::vector<btVector3> vertices;
    std::vector<int> indices;
    std::unique_ptr<btTriangleIndexVertexArray> triangles;
    std::unique_ptr<btBvhTriangleMeshShape> bvh;
};

// Checks what a mesh collider was given; content is outside input.
bool ValidMesh(const CollisionMesh& mesh, std::string& why) {
    if (mesh.vertices.empty() || mesh.indices.empty()) {
        why = "it has no triangles";
        return false;
    }
    if (mesh.indices.size() % 3 != 0) {
        why = "its index count is not a multiple of three";
        return false;
    }
    for (std::uint32_t i : mesh.indices) {
        if (i >= mesh.vertices.size()) {
            why = "an index is past its vertices";
            return false;
        }
    }
    for (const Vector3& v : mesh.vertices) {
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) {
            why = "a vertex is not finite";
            return false;
        }
    }
    return true;
}

std::shared_ptr<CookedMesh> Cook(const CollisionMesh& mesh) {
    auto cooked = std::make_shared<CookedMesh>();
    cooked->vertices.reserve(mesh.vertices.size());
    for (const Vector3& v : mesh.vertices)
        cooked->vertices.push_back(ToBt(v));
    cooked->indices.assign(mesh.indices.begin(), mesh.indices.end());

    btConvexHullComputer computer;
    computer.compute(&mesh.vertices[0].x, sizeof(Vector3), int(mesh.vertices.size()), 0, 0);
    if (computer.vertices.size() >= 4) {
        for (int i = 0; i < computer.vertices.size(); ++i)
            cooked->hull.push_back(computer.vertices[i]);
    } else {
        cooked->hull = cooked->vertices;  // flat or degenerate: the points themselves still bound it
    }

    btIndexedMesh part;
    part.m_numTriangles = int(mesh.triangleCount());
    part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(cooked->indices.data());
    part.m_triangleIndexStride = 3 * sizeof(int);
    part.m_numVertices = int(cooked->vertices.size());
    part.m_vertexBase = reinterpret_cast<const unsigned char*>(cooked->vertices.data());
    part.m_vertexStride = sizeof(btVector3);
    part.m_indexType = PHY_INTEGER;
    part.m_vertexType = PHY_FLOAT;
    cooked->triangles = std::make_unique<btTriangleIndexVertexArray>();
    cooked->triangles->addIndexedMesh(part, PHY_INTEGER);
    cooked->bvh = std::make_unique<btBvhTriangleMeshShape>(cooked->triangles.get(), true);
    return cooked;
}

enum class Kind : std::uint8_t { Static, Kinematic, Dynamic, Trigger };

// Bullet's own allocations go through operator new like the rest of the process, so that a program that
// accounts for its heap (the server benchmark) sees the physics too. Set before Bullet allocates anything.
void* BulletAllocate(size_t size) {
    return ::operator new(size);
}
void BulletFree(void* p) {
    ::operator delete(p);
}
void RouteBulletAllocations() {
    static std::once_flag once;
    std::call_once(once, [] { btAlignedAllocSetCustom(BulletAllocate, BulletFree); });
}

}  // namespace

class PhysicsWorld::Impl {
  public:
    struct Body;
    struct Space;

    // One Bullet collision object: the solid part of a body, or one trigger volume.
    struct Part {
        Body* body = nullptr;
        Space* space = nullptr;  // the space of its group, set for its whole life
        Kind kind = Kind::Static;
        bool empty = true;               // no shape: moves, touches nothing
        bool inWorld = false;            // a shapeless body is in Bullet only when it falls
        bool kinematicMoved = false;     // in its space's list of kinematic parts moved since its last step
        bool kinematicSettling = false;  // in the list of those moved in the step before
        std::uint64_t group = 0;
        std::vector<Collider*> colliders;                       // by compound child index; one for a trigger
        std::vector<std::unique_ptr<btCollisionShape>> shapes;  // the top shape last
        std::vector<std::shared_ptr<CookedMesh>> cooked;
        std::unique_ptr<btRigidBody> object;

        btCollisionShape* shape() const { return shapes.back().get(); }
        Collider* ColliderAt(int childIndex) const {
            if (colliders.empty())
                return nullptr;
            if (childIndex >= 0 && size_t(childIndex) < colliders.size())
                return colliders[childIndex];
            return colliders.front();
        }
    };

    // Everything the physics keeps about one object.
    struct Body final : engine::TransformListener {
        Impl* impl = nullptr;
        engine::GameObject* object = nullptr;
        Rigidbody* rigidbody = nullptr;
        std::vector<Collider*> colliders;  // attached, in attach order
        std::unique_ptr<Part> solid;
        std::vector<std::unique_ptr<Part>> triggers;
        Vector3 builtScale;
        bool dirty = false;
        bool awakeLastStep = false;
        bool warnedConcave = false;
        bool warnedGroups = false;
        size_t dynamicSlot = npos;  // in its solid's space
        std::optional<Vector3> movePosition;
        std::optional<Quaternion> moveRotation;
        bool moveQueued = false;

        static constexpr size_t npos = static_cast<size_t>(-1);

        void OnTransformChanged(engine::Transform&) override { impl->MarkDirty(*this); }
        bool IsDynamic() const { return solid && solid->kind == Kind::Dynamic; }
    };

    // Keeps pairs that cannot touch out of the narrow phase: the layer matrix and pairs without a moving
    // body (parked pieces sit on top of each other by the thousand).
    struct Filter final : btOverlapFilterCallback {
        const Impl* impl = nullptr;
        bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
            const Part* a = PartOf(p0);
            const Part* b = PartOf(p1);
            return a && b && impl->MayTouch(*a, *b);
        }
    };

    struct PairKey {
        std::uint64_t low = 0, high = 0;  // collider ids
        bool operator==(const PairKey&) const = default;
        bool operator<(const PairKey& o) const { return low != o.low ? low < o.low : high < o.high; }
    };
    struct Touch {
        PairKey key;
        std::uint64_t a = 0, b = 0;  // collider ids, a on the manifold's first object
        bool trigger = false;
        bool awake = true;
        // Its points, as seen from a, in the point list that goes with the touch list holding it.
        std::uint32_t firstPoint = 0;
        std::uint32_t pointCount = 0;
    };
    // Touches sorted by key, one per pair, and their points: kept across steps, so that a step reuses
    // the storage of the one before.
    struct Touches {
        std::vector<Touch> touches;
        std::vector<ContactPoint> points;
        void clear() {
            touches.clear();
            points.clear();
        }
        bool empty() const { return touches.empty(); }
        std::span<const ContactPoint> PointsOf(const Touch& t) const {
            return {points.data() + t.firstPoint, t.pointCount};
        }
        // Appends a copy of a touch held in `from`, its points with it.
        void Add(const Touch& t, const Touches& from) {
            Touch& copy = touches.emplace_back(t);
            copy.firstPoint = static_cast<std::uint32_t>(points.size());
            auto span = from.PointsOf(t);
            points.insert(points.end(), span.begin(), span.end());
        }
    };
    enum class Phase { Enter, Stay, Exit };

    // Bullet saves every kinematic body of a world each step to derive its speed from how it moved; a board
    // keeps dozens at rest. This one saves only the kinematic parts moved or placed since its last step, and
    // those moved in the step before, whose speed goes back to zero: one that has not moved since has its
    // speed at zero and its last pose saved already.
    class SpaceWorld final : public btDiscreteDynamicsWorld {
      public:
        using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;
        std::vector<Part*> moved, settling;

      protected:
        void saveKinematicState(btScalar timeStep) override {
            for (Part* p : settling) {
                p->kinematicSettling = false;
                if (!p->kinematicMoved)
                    Save(*p, timeStep);
            }
            settling.clear();
            for (Part* p : moved) {
                Save(*p, timeStep);
                p->kinematicMoved = false;
                p->kinematicSettling = true;
            }
            std::swap(moved, settling);
        }

      private:
        static void Save(Part& p, btScalar timeStep) {
            btRigidBody& o = *p.object;
            if (o.getActivationState() != ISLAND_SLEEPING && o.isKinematicObject())
                o.saveKinematicState(timeStep);
        }
    };

    // The Bullet world of one collision group. Pairs across groups are never even found, and a space where
    // everything rests is not stepped: a server keeps thousands of boards, one group each, in one place.
    struct Space {
        std::uint64_t group = 0;
        std::unique_ptr<btCollisionDispatcher> dispatcher;
        std::unique_ptr<btBroadphaseInterface> broadphase;
        std::unique_ptr<SpaceWorld> world;
        std::vector<Body*> dynamic;  // bodies whose dynamic solid part lives here
        size_t parts = 0;            // parts made for this space, in Bullet or not
        size_t triggers = 0;         // trigger parts in Bullet
        // Set when a part here is added, removed, moved or woken, or something here was awake after the
        // last step; only marked spaces are stepped. An unmarked space has nothing awake, so its touches
        // would give no Stay events anyway and stand as they are.
        bool active = false;
        Touches previous, current;
    };

    Impl() {
        // The spaces share the configuration (its pools) and the solver (scratch arrays): they are stepped
        // one after another, never at once.
        config_ = std::make_unique<btDefaultCollisionConfiguration>();
        solver_ = std::make_unique<btSequentialImpulseConstraintSolver>();
        filter_.impl = this;
        matrix_.fill(kAllLayers);
        base_ = &SpaceFor(0);
    }

    ~Impl() {
        // Components detach before the service goes; whatever is left is only freed.
        for (auto& [id, body] : bodies_) {
            RemoveParts(*body);
            body->object->transform().RemoveListener(body.get());
        }
        bodies_.clear();
        active_.clear();
        spaces_.clear();
    }

    Space& SpaceFor(std::uint64_t group) {
        auto& slot = spaces_[group];
        if (!slot) {
            slot = std::make_unique<Space>();
            Space& s = *slot;
            s.group = group;
            s.dispatcher = std::make_unique<btCollisionDispatcher>(config_.get());
            s.broadphase = std::make_unique<btDbvtBroadphase>();
            s.world = std::make_unique<SpaceWorld>(s.dispatcher.get(), s.broadphase.get(), solver_.get(),
                                                   config_.get());
            s.world->getPairCache()->setOverlapFilterCallback(&filter_);
            // Only bodies that are awake or were moved get their bounds refreshed: a board keeps many
            // resting pieces.
            s.world->setForceUpdateAllAabbs(false);
            s.world->setGravity(ToBt(gravity_));
        }
        return *slot;
    }

    // Whether a step of the space could move or report anything: a dynamic body, a trigger, or touches
    // still to end.
    static bool NeedsStep(const Space& space) {
        return !space.dynamic.empty() || space.triggers > 0 || !space.previous.empty();
    }

    void MarkActive(Space& space) {
        if (space.active)
            return;
        space.active = true;
        active_.push_back(&space);
    }

    // Whether a body that Bullet moves or a kinematic one is still awake: Bullet puts them to sleep after
    // a while at rest, and until then their touches report Stay.
    static bool AnythingAwake(Space& space) {
        const auto& moving = space.world->getNonStaticRigidBodies();
        for (int i = 0; i < moving.size(); ++i) {
            if (moving[i]->isActive())
                return true;
        }
        return false;
    }

    static Part* PartOf(const btCollisionObject* o) {
        return o ? static_cast<Part*>(o->getUserPointer()) : nullptr;
    }
    static Part* PartOf(const btBroadphaseProxy* p) {
        return p ? PartOf(static_cast<const btCollisionObject*>(p->m_clientObject)) : nullptr;
    }

    bool MayTouch(const Part& a, const Part& b) const {
        if (a.body == b.body || a.empty || b.empty)
            return false;
        const bool aMoves = a.kind == Kind::Dynamic || a.kind == Kind::Kinematic;
        const bool bMoves = b.kind == Kind::Dynamic || b.kind == Kind::Kinematic;
        if (a.kind == Kind::Trigger || b.kind == Kind::Trigger) {
            // A trigger notices bodies that move, kinematic ones too; not static colliders or other triggers.
            if (a.kind == Kind::Trigger && b.kind == Kind::Trigger)
                return false;
            if (!(a.kind == Kind::Trigger ? bMoves : aMoves))
                return false;
        } else if (a.kind != Kind::Dynamic && b.kind != Kind::Dynamic) {
            return false;
        }
        if (a.group != b.group)  // in different spaces anyway
            return false;
        const int la = a.body->object->layer();
        const int lb = b.body->object->layer();
        return LayersTouch(la, lb);
    }

    bool LayersTouch(int a, int b) const {
        if (a < 0 || a >= kLayerCount || b < 0 || b >= kLayerCount)
            return true;
        return MaskHasLayer(matrix_[a], b);
    }

    // --- bodies ---

    Body& BodyFor(engine::GameObject& object) {
        auto& slot = bodies_[object.instanceId()];
        if (!slot) {
            slot = std::make_unique<Body>();
            slot->impl = this;
            slot->object = &object;
            object.transform().AddListener(slot.get());
        }
        return *slot;
    }

    Body* FindBody(const engine::GameObject& object) const {
        auto it = bodies_.find(object.instanceId());
        return it == bodies_.end() ? nullptr : it->second.get();
    }

    btRigidBody* SolidOf(const Rigidbody& rb) const {
        Body* b = FindBody(rb.gameObject());
        return b && b->rigidbody == &rb && b->solid ? b->solid->object.get() : nullptr;
    }

    void DropIfUnused(Body& body) {
        if (body.rigidbody || !body.colliders.empty())
            return;
        RemoveParts(body);
        body.object->transform().RemoveListener(&body);
        if (body.dirty)
            std::erase(dirty_, &body);
        if (body.moveQueued)
            std::erase(moves_, &body);
        bodies_.erase(body.object->instanceId());
    }

    void MarkDirty(Body& body) {
        if (&body == writingBack_ || body.dirty)
            return;
        body.dirty = true;
        dirty_.push_back(&body);
    }

    void RemoveParts(Body& body) {
        if (body.solid) {
            Space& space = *body.solid->space;
            if (body.dynamicSlot != Body::npos) {
                Body* last = space.dynamic.back();
                space.dynamic[body.dynamicSlot] = last;
                last->dynamicSlot = body.dynamicSlot;
                space.dynamic.pop_back();
                body.dynamicSlot = Body::npos;
            }
            RemovePart(*body.solid);
            body.solid.reset();
        }
        for (auto& t : body.triggers)
            RemovePart(*t);
        body.triggers.clear();
    }

    // The space is stepped once more, so that the part's touches end; an empty space then goes.
    void RemovePart(Part& part) {
        Space& space = *part.space;
        if (part.kinematicMoved)
            std::erase(space.world->moved, &part);
        if (part.kinematicSettling)
            std::erase(space.world->settling, &part);
        part.kinematicMoved = part.kinematicSettling = false;
        if (part.inWorld) {
            space.world->removeRigidBody(part.object.get());
            if (part.kind == Kind::Trigger)
                --space.triggers;
            MarkActive(space);
        }
        --space.parts;
        if (space.parts == 0)
            MarkActive(space);
    }

    // Builds the Bullet shape of a set of colliders at a scale; false when none of them has a usable shape.
    bool BuildShape(Part& part, const std::vector<Collider*>& colliders, Vector3 scale, bool dynamic,
                    Body& body) {
        struct Child {
            btCollisionShape* shape;
            btVector3 offset;
            Collider* collider;
        };
        std::vector<Child> children;
        for (Collider* c : colliders) {
            ColliderShape s = c->shape();
            std::unique_ptr<btCollisionShape> shape;
            switch (s.kind) {
                case ColliderShape::Kind::Box: {
                    Vector3 half = AbsScale(Vector3::Scale(s.size, scale)) * 0.5f;
                    auto box = std::make_unique<btBoxShape>(ToBt(half));
                    box->setMargin(std::min<btScalar>(kCollisionMargin, std::min({half.x, half.y, half.z})));
                    shape = std::move(box);
                    break;
                }
                case ColliderShape::Kind::Sphere: {
                    Vector3 a = AbsScale(scale);
                    shape = std::make_unique<btSphereShape>(std::fabs(s.radius) * std::max({a.x, a.y, a.z}));
                    break;
                }
                case ColliderShape::Kind::Mesh: {
                    if (!s.mesh)
                        break;
                    auto cooked = Cooked(s.mesh, *c);
                    if (!cooked)
                        break;
                    bool convex = s.convex;
                    if (!convex && dynamic) {
                        if (!body.warnedConcave) {
                            engine::log::Warn("{}: a moving body collides with the convex hull of its mesh",
                                              c->gameObject().name());
                            body.warnedConcave = true;
                        }
                        convex = true;
                    }
                    if (convex) {
                        auto hull = std::make_unique<btConvexHullShape>(
                            &cooked->hull[0].x(), int(cooked->hull.size()), sizeof(btVector3));
                        hull->setLocalScaling(ToBt(scale));
                        hull->setMargin(kCollisionMargin);
                        shape = std::move(hull);
                    } else {
                        shape =
                            std::make_unique<btScaledBvhTriangleMeshShape>(cooked->bvh.get(), ToBt(scale));
                    }
                    part.cooked.push_back(std::move(cooked));
                    break;
                }
            }
            if (!shape)
                continue;
            children.push_back({shape.get(), ToBt(Vector3::Scale(s.center, scale)), c});
            part.shapes.push_back(std::move(shape));
        }
        if (children.empty())
            return false;
        const bool offset = !children.front().offset.fuzzyZero();
        if (children.size() > 1 || offset) {
            auto compound = std::make_unique<btCompoundShape>();
            for (auto& ch : children) {
                btTransform t;
                t.setIdentity();
                t.setOrigin(ch.offset);
                compound->addChildShape(t, ch.shape);
            }
            part.shapes.push_back(std::move(compound));
        }
        for (auto& ch : children)
            part.colliders.push_back(ch.collider);
        part.empty = false;
        return true;
    }

    std::shared_ptr<CookedMesh> Cooked(const SharedCollisionMesh& mesh, const Collider& c) {
        auto it = cooked_.find(mesh.get());
        if (it != cooked_.end()) {
            if (auto live = it->second.cooked.lock(); live && it->second.source.lock() == mesh)
                return live;
        }
        std::string why;
        if (!ValidMesh(*mesh, why)) {
            engine::log::Warn("{}: mesh collider refused its mesh: {}", c.gameObject().name(), why);
            return nullptr;
        }
        auto cooked = Cook(*mesh);
        if (cooked_.size() >= nextSweep_) {
            std::erase_if(cooked_,
                          [](auto& e) { return e.second.cooked.expired() || e.second.source.expired(); });
            nextSweep_ = std::max(kCookedSweepMin, cooked_.size() * 2);
        }
        cooked_[mesh.get()] = {mesh, cooked};
        return cooked;
    }

    btTransform PoseOf(const engine::GameObject& object) const {
        const engine::Transform& t = object.transform();
        return btTransform(ToBt(t.rotation().normalized()), ToBt(t.position()));
    }

    std::unique_ptr<Part> MakePart(Body& body, Kind kind, const std::vector<Collider*>& colliders,
                                   Vector3 scale) {
        auto part = std::make_unique<Part>();
        part->body = &body;
        part->kind = kind;
        if (!BuildShape(*part, colliders, scale, kind == Kind::Dynamic, body)) {
            part->shapes.push_back(std::make_unique<btEmptyShape>());
            part->colliders = colliders;
        }
        if (!part->colliders.empty())
            part->group = part->colliders.front()->collisionGroup();
        if (!body.warnedGroups) {
            for (Collider* c : part->colliders) {
                if (c->collisionGroup() != part->group) {
                    engine::log::Warn(
                        "{}: the colliders of one body are in different collision groups; it "
                        "takes group {}",
                        body.object->name(), part->group);
                    body.warnedGroups = true;
                    break;
                }
            }
        }
        part->space = &SpaceFor(part->group);
        ++part->space->parts;

        btScalar mass = 0;
        btVector3 inertia(0, 0, 0);
        if (kind == Kind::Dynamic) {
            mass = std::max(body.rigidbody->mass(), 1e-6f);
            if (!part->empty)
                part->shape()->calculateLocalInertia(mass, inertia);
        }
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, part->shape(), inertia);
        info.m_startWorldTransform = PoseOf(*body.object);
        if (!part->colliders.empty()) {
            info.m_friction = part->colliders.front()->friction();
            info.m_restitution = part->colliders.front()->bounciness();
        }
        info.m_linearSleepingThreshold = kSleepLinearSpeed;
        info.m_angularSleepingThreshold = kSleepAngularSpeed;
        part->object = std::make_unique<btRigidBody>(info);
        part->object->setUserPointer(part.get());
        int flags = part->object->getCollisionFlags();
        // A kinematic body is not static: it moves, and Bullet then derives its speed for what it pushes.
        if (kind == Kind::Kinematic) {
            flags = (flags & ~btCollisionObject::CF_STATIC_OBJECT) | btCollisionObject::CF_KINEMATIC_OBJECT;
        }
        if (kind == Kind::Trigger)
            flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
        part->object->setCollisionFlags(flags);
        // A shapeless body that does not fall needs nothing from Bullet: kept out, thousands of parked pieces
        // with their colliders off cost nothing in the broad phase.
        if (!part->empty || kind == Kind::Dynamic) {
            part->space->world->addRigidBody(part->object.get());
            part->inWorld = true;
            if (kind == Kind::Trigger)
                ++part->space->triggers;
            MarkActive(*part->space);
        }
        return part;
    }

    // Makes the Bullet side of a body again from its components, keeping its motion.
    void Rebuild(Body& body) {
        btVector3 linear(0, 0, 0), angular(0, 0, 0);
        bool keepMotion = false;
        if (body.IsDynamic()) {
            linear = body.solid->object->getLinearVelocity();
            angular = body.solid->object->getAngularVelocity();
            keepMotion = true;
        } else if (body.rigidbody) {
            linear = ToBt(body.rigidbody->velocity_);
            angular = ToBt(body.rigidbody->angularVelocity_ * engine::math::kDegToRad);
            keepMotion = true;
        }
        RemoveParts(body);

        const Vector3 scale = SafeScale(body.object->transform().lossyScale());
        body.builtScale = scale;
        std::vector<Collider*> solids, triggers;
        for (Collider* c : body.colliders)
            (c->isTrigger() ? triggers : solids).push_back(c);

        if (body.rigidbody || !solids.empty()) {
            Kind kind = !body.rigidbody ? Kind::Static
                                        : (body.rigidbody->isKinematic() ? Kind::Kinematic : Kind::Dynamic);
            body.solid = MakePart(body, kind, solids, scale);
            if (body.rigidbody)
                ApplySettings(body);
            if (kind == Kind::Dynamic) {
                auto& dynamic = body.solid->space->dynamic;
                body.dynamicSlot = dynamic.size();
                dynamic.push_back(&body);
                if (keepMotion) {
                    body.solid->object->setLinearVelocity(linear * body.solid->object->getLinearFactor());
                    body.solid->object->setAngularVelocity(angular * body.solid->object->getAngularFactor());
                }
            }
        }
        for (Collider* t : triggers) {
            auto part = MakePart(body, Kind::Trigger, {t}, scale);
            if (part->empty) {  // a trigger without a shape notices nothing, and was never added
                RemovePart(*part);
                continue;
            }
            body.triggers.push_back(std::move(part));
        }
    }

    // Mass, gravity, drag, constraints and continuous collision of a body's Rigidbody; a change of kind
    // rebuilds it.
    void ApplySettings(Body& body) {
        Rigidbody& rb = *body.rigidbody;
        const Kind want = rb.isKinematic() ? Kind::Kinematic : Kind::Dynamic;
        if (!body.solid || body.solid->kind != want) {
            Rebuild(body);
            return;
        }
        btRigidBody& o = *body.solid->object;
        const std::uint32_t c = rb.constraints();
        auto free = [c](std::uint32_t bit) { return (c & bit) ? btScalar(0) : btScalar(1); };
        o.setLinearFactor({free(kFreezePositionX), free(kFreezePositionY), free(kFreezePositionZ)});
        o.setAngularFactor({free(kFreezeRotationX), free(kFreezeRotationY), free(kFreezeRotationZ)});
        if (want == Kind::Kinematic)
            return;
        btVector3 inertia(0, 0, 0);
        const btScalar mass = std::max(rb.mass(), 1e-6f);
        if (!body.solid->empty)
            o.getCollisionShape()->calculateLocalInertia(mass, inertia);
        // Gravity is set per body, so that a body without it ignores later changes of the world's gravity.
        o.setFlags(o.getFlags() | BT_DISABLE_WORLD_GRAVITY);
        o.setMassProps(mass, inertia);
        o.setGravity(rb.useGravity() ? ToBt(gravity_) : btVector3(0, 0, 0));
        o.updateInertiaTensor();
        o.setDamping(std::clamp(rb.drag(), 0.0f, 1.0f), std::clamp(rb.angularDrag(), 0.0f, 1.0f));
        // A threshold of 0 turns the sweep off.
        btScalar thin = 0;
        if (rb.continuousCollision() && !body.solid->empty) {
            btVector3 lo, hi;
            o.getCollisionShape()->getAabb(btTransform::getIdentity(), lo, hi);
            const btVector3 extent = hi - lo;
            thin = std::min({extent.x(), extent.y(), extent.z()});
        }
        o.setCcdMotionThreshold(thin * kCcdThresholdFraction);
        o.setCcdSweptSphereRadius(thin * kCcdSphereFraction);
        o.setLinearVelocity(o.getLinearVelocity() * o.getLinearFactor());
        o.setAngularVelocity(o.getAngularVelocity() * o.getAngularFactor());
        Wake(*body.solid);
    }

    void Wake(Part& part) {
        part.object->activate(true);
        MarkActive(*part.space);
    }

    // A kinematic part was moved or placed: its space's next step saves its state.
    static void KinematicMoved(Part& part) {
        if (part.kind != Kind::Kinematic || !part.inWorld || part.kinematicMoved)
            return;
        part.kinematicMoved = true;
        part.space->world->moved.push_back(&part);
    }

    // --- the step ---

    void SyncDirty() {
        // Walked from a kept second list, as a rebuild may mark others.
        std::swap(dirty_, syncing_);
        dirty_.clear();
        for (Body* body : syncing_) {
            body->dirty = false;
            if (!SameScale(SafeScale(body->object->transform().lossyScale()), body->builtScale)) {
                Rebuild(*body);
                continue;
            }
            const btTransform pose = PoseOf(*body->object);
            if (body->solid) {
                btRigidBody& o = *body->solid->object;
                o.setWorldTransform(pose);
                o.setInterpolationWorldTransform(pose);  // a teleport: no speed from it
                if (body->solid->kind != Kind::Static)
                    o.activate(true);
                KinematicMoved(*body->solid);
                if (body->solid->inWorld) {
                    body->solid->space->world->updateSingleAabb(&o);
                    MarkActive(*body->solid->space);
                }
            }
            PlaceTriggers(*body, pose);
        }
        syncing_.clear();
    }

    void PlaceTriggers(Body& body, const btTransform& pose) {
        for (auto& t : body.triggers) {
            t->object->setWorldTransform(pose);
            t->space->world->updateSingleAabb(t->object.get());
            MarkActive(*t->space);
        }
    }

    void QueueMove(Body& body) {
        if (body.moveQueued)
            return;
        body.moveQueued = true;
        moves_.push_back(&body);
    }

    void StartMoves() {
        for (Body* body : moves_) {
            if (!body->solid)
                continue;
            btRigidBody& o = *body->solid->object;
            btTransform t = o.getWorldTransform();
            if (body->movePosition)
                t.setOrigin(ToBt(*body->movePosition));
            if (body->moveRotation)
                t.setRotation(ToBt(body->moveRotation->normalized()));
            o.setWorldTransform(t);  // the interpolation pose stays: the step sees the speed of the move
            // ...unless the space has nothing that the speed could push, and is not stepped at all.
            if (!NeedsStep(*body->solid->space))
                o.setInterpolationWorldTransform(t);
            Wake(*body->solid);
            KinematicMoved(*body->solid);
        }
    }

    void FinishMoves() {
        auto moves = std::move(moves_);
        moves_.clear();
        for (Body* body : moves) {
            body->moveQueued = false;
            writingBack_ = body;
            if (body->movePosition)
                body->object->transform().SetPosition(*body->movePosition);
            if (body->moveRotation)
                body->object->transform().SetRotation(body->moveRotation->normalized());
            writingBack_ = nullptr;
            PlaceTriggers(*body, PoseOf(*body->object));
            body->movePosition.reset();
            body->moveRotation.reset();
        }
    }

    void WriteBack(Space& space) {
        // By index: a body cannot leave during the write-back, as only transforms are set.
        for (size_t i = 0; i < space.dynamic.size(); ++i) {
            Body* body = space.dynamic[i];
            btRigidBody& o = *body->solid->object;
            const bool awake = o.isActive();
            if (!awake && !body->awakeLastStep)
                continue;
            body->awakeLastStep = awake;
            const btTransform& t = o.getWorldTransform();
            writingBack_ = body;
            body->object->transform().SetPosition(FromBt(t.getOrigin()));
            body->object->transform().SetRotation(FromBt(t.getRotation()));
            writingBack_ = nullptr;
            PlaceTriggers(*body, t);
        }
    }

    static const Touch* FindTouch(const Touches& in, const PairKey& key) {
        auto it = std::lower_bound(in.touches.begin(), in.touches.end(), key,
                                   [](const Touch& t, const PairKey& k) { return t.key < k; });
        return it != in.touches.end() && it->key == key ? &*it : nullptr;
    }

    // Compares the touches of a stepped space with those after its last step, queueing the events.
    void GatherTouches(Space& space) {
        Touches& current = space.current;
        const Touches& previous = space.previous;
        current.clear();
        const int n = space.dispatcher->getNumManifolds();
        for (int i = 0; i < n; ++i) {
            btPersistentManifold* m = space.dispatcher->getManifoldByIndexInternal(i);
            Part* pa = PartOf(m->getBody0());
            Part* pb = PartOf(m->getBody1());
            if (!pa || !pb)
                continue;
            int first = -1;
            for (int k = 0; k < m->getNumContacts() && first < 0; ++k) {
                if (m->getContactPoint(k).getDistance() < kContactOffset)
                    first = k;
            }
            if (first < 0)
                continue;
            // Bullet names the compound child in the point's index; for other shapes the index is a triangle.
            const btManifoldPoint& lead = m->getContactPoint(first);
            Collider* ca = pa->ColliderAt(pa->shape()->isCompound() ? lead.m_index0 : 0);
            Collider* cb = pb->ColliderAt(pb->shape()->isCompound() ? lead.m_index1 : 0);
            if (!ca || !cb)
                continue;
            const PairKey key{std::min(ca->physicsId_, cb->physicsId_),
                              std::max(ca->physicsId_, cb->physicsId_)};
            const bool awake = m->getBody0()->isActive() || m->getBody1()->isActive();
            if (!awake) {
                // A resting pair is as it was: no Stay to report, so its points are not gathered again.
                if (const Touch* was = FindTouch(previous, key)) {
                    current.Add(*was, previous);
                    current.touches.back().awake = false;
                    continue;
                }
            }
            Touch& touch = current.touches.emplace_back();
            touch.key = key;
            touch.a = ca->physicsId_;
            touch.b = cb->physicsId_;
            touch.trigger = pa->kind == Kind::Trigger || pb->kind == Kind::Trigger;
            touch.awake = awake;
            touch.firstPoint = static_cast<std::uint32_t>(current.points.size());
            for (int k = first; k < m->getNumContacts(); ++k) {
                const btManifoldPoint& p = m->getContactPoint(k);
                if (p.getDistance() >= kContactOffset)
                    continue;
                Vector3 at = FromBt((p.getPositionWorldOnA() + p.getPositionWorldOnB()) * btScalar(0.5));
                current.points.push_back({at, FromBt(p.m_normalWorldOnB), float(p.getDistance())});
                ++touch.pointCount;
            }
        }
        // Sorted for the comparison (the points stay where they are); of two manifolds of one pair
        // (children of a compound) the first found stands.
        auto& list = current.touches;
        std::stable_sort(list.begin(), list.end(),
                         [](const Touch& x, const Touch& y) { return x.key < y.key; });
        list.erase(std::unique(list.begin(), list.end(),
                               [](const Touch& x, const Touch& y) { return x.key == y.key; }),
                   list.end());
        for (const Touch& touch : list) {
            if (!FindTouch(previous, touch.key)) {
                QueueEvent(Phase::Enter, touch, current);
            } else if (touch.awake) {
                QueueEvent(Phase::Stay, touch, current);
            }
        }
        for (const Touch& touch : previous.touches) {
            if (!FindTouch(current, touch.key))
                QueueEvent(Phase::Exit, touch, previous);
        }
        std::swap(space.previous, space.current);
    }

    void QueueEvent(Phase phase, const Touch& touch, const Touches& from) {
        events_.Add(touch, from);
        eventPhases_.push_back(phase);
    }

    Collider* LiveCollider(std::uint64_t id) const {
        auto it = colliders_.find(id);
        return it == colliders_.end() ? nullptr : it->second;
    }

    static Vector3 VelocityOf(const Collider& c) {
        Rigidbody* rb = c.attachedRigidbody();
        return rb ? rb->velocity() : Vector3{};
    }

    // Calls one side of a pair: the listeners on self's object learn about other.
    void Deliver(Phase phase, bool trigger, Collider& self, Collider& other,
                 std::span<const ContactPoint> points, bool flip) {
        engine::GameObject& object = self.gameObject();
        // Ids, not references: a listener may destroy either side at once.
        const std::uint64_t selfId = self.physicsId_;
        const std::uint64_t otherId = other.physicsId_;
        // Reused from call to call (a collision is valid only during its callback), so that its
        // points do not allocate.
        Collision& collision = collision_;
        collision.collider = nullptr;
        collision.rigidbody = nullptr;
        collision.relativeVelocity = {};
        collision.contacts.clear();
        if (!trigger) {
            collision.collider = &other;
            collision.rigidbody = other.attachedRigidbody();
            collision.relativeVelocity = VelocityOf(other) - VelocityOf(self);
            collision.contacts.assign(points.begin(), points.end());
            if (flip) {
                for (auto& p : collision.contacts)
                    p.normal = -p.normal;
            }
        }
        // By index: a listener may add components.
        for (size_t i = 0; i < object.components().size(); ++i) {
            engine::Component* component = object.components()[i].get();
            auto* listener = dynamic_cast<ContactListener*>(component);
            if (!listener || !component->isActiveAndEnabled())
                continue;
            if (trigger) {
                switch (phase) {
                    case Phase::Enter:
                        listener->OnTriggerEnter(other);
                        break;
                    case Phase::Stay:
                        listener->OnTriggerStay(other);
                        break;
                    case Phase::Exit:
                        listener->OnTriggerExit(other);
                        break;
                }
            } else {
                switch (phase) {
                    case Phase::Enter:
                        listener->OnCollisionEnter(collision);
                        break;
                    case Phase::Stay:
                        listener->OnCollisionStay(collision);
                        break;
                    case Phase::Exit:
                        listener->OnCollisionExit(collision);
                        break;
                }
            }
            // The listener may have disabled either collider.
            if (!LiveCollider(selfId) || !LiveCollider(otherId))
                return;
        }
    }

    void Dispatch() {
        // The two lists trade places each step and keep their capacity.
        std::swap(events_, dispatching_);
        std::swap(eventPhases_, dispatchingPhases_);
        events_.clear();
        eventPhases_.clear();
        for (size_t i = 0; i < dispatching_.touches.size(); ++i) {
            const Touch& touch = dispatching_.touches[i];
            const Phase phase = dispatchingPhases_[i];
            const auto points = dispatching_.PointsOf(touch);
            // Each side is looked up again: an earlier callback may have removed it.
            Collider* a = LiveCollider(touch.a);
            Collider* b = LiveCollider(touch.b);
            if (!a || !b)
                continue;
            Deliver(phase, touch.trigger, *a, *b, points, false);
            a = LiveCollider(touch.a);
            b = LiveCollider(touch.b);
            if (!a || !b)
                continue;
            Deliver(phase, touch.trigger, *b, *a, points, true);
        }
    }

    void Step(float dt) {
        SyncDirty();
        StartMoves();
        // What is marked from here on is stepped next time.
        std::swap(stepping_, active_);
        active_.clear();
        for (Space* space : stepping_)
            space->active = false;
        // Where nothing falls and no trigger listens, only kinematic and static bodies are left: they are
        // where game code put them and no two of them touch, so Bullet is not asked to step them.
        simulated_.clear();
        for (Space* space : stepping_) {
            if (NeedsStep(*space))
                simulated_.push_back(space);
        }
        for (Space* space : simulated_)
            space->world->stepSimulation(dt, 0, dt);
        for (Space* space : simulated_)
            WriteBack(*space);
        FinishMoves();
        events_.clear();
        eventPhases_.clear();
        for (Space* space : simulated_)
            GatherTouches(*space);
        for (Space* space : simulated_) {
            if (AnythingAwake(*space))
                MarkActive(*space);
        }
        DropEmpty(stepping_);
        Dispatch();
    }

    // Spaces left without parts go once their touches have ended; the base space stays.
    void DropEmpty(const std::vector<Space*>& stepped) {
        for (Space* space : stepped) {
            if (space == base_ || space->parts != 0 || !space->previous.empty())
                continue;
            if (space->active)
                std::erase(active_, space);
            spaces_.erase(space->group);
        }
    }

    std::unique_ptr<btDefaultCollisionConfiguration> config_;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver_;
    Filter filter_;
    Vector3 gravity_ = kDefaultGravity;
    std::array<LayerMask, kLayerCount> matrix_{};
    std::unordered_map<std::uint64_t, std::unique_ptr<Space>> spaces_;  // by collision group
    Space* base_ = nullptr;                                             // group 0
    std::vector<Space*> active_, stepping_, simulated_;

    std::unordered_map<std::uint64_t, std::unique_ptr<Body>> bodies_;  // by object instance id
    std::unordered_map<std::uint64_t, Collider*> colliders_;           // by collider physics id
    std::uint64_t nextColliderId_ = 0;
    std::vector<Body*> dirty_, syncing_;
    std::vector<Body*> moves_;
    Body* writingBack_ = nullptr;

    struct CacheEntry {
        std::weak_ptr<const CollisionMesh> source;
        std::weak_ptr<CookedMesh> cooked;
    };
    std::unordered_map<const CollisionMesh*, CacheEntry> cooked_;
    size_t nextSweep_ = kCookedSweepMin;

    // Queued contact events: the touches with their points, and the phase of each.
    Touches events_, dispatching_;
    std::vector<Phase> eventPhases_, dispatchingPhases_;
    Collision collision_;
};

// --- the service ---

PhysicsWorld::PhysicsWorld() {
    RouteBulletAllocations();
    impl_ = std::make_unique<Impl>();
}
PhysicsWorld::~PhysicsWorld() = default;

PhysicsWorld& PhysicsWorld::Of(engine::World& world) {
    if (auto* p = world.GetService<PhysicsWorld>())
        return *p;
    return world.AddService(std::make_unique<PhysicsWorld>());
}

Vector3 PhysicsWorld::gravity() const {
    return impl_->gravity_;
}

void PhysicsWorld::SetGravity(Vector3 g) {
    impl_->gravity_ = g;
    for (auto& [group, space] : impl_->spaces_) {
        space->world->setGravity(ToBt(g));
        for (Impl::Body* body : space->dynamic) {
            if (body->rigidbody && body->rigidbody->useGravity()) {
                body->solid->object->setGravity(ToBt(g));
                impl_->Wake(*body->solid);
            }
        }
    }
}

void PhysicsWorld::IgnoreLayerCollision(int a, int b, bool ignore) {
    if (a < 0 || a >= kLayerCount || b < 0 || b >= kLayerCount) {
        engine::log::Warn("IgnoreLayerCollision: no layer {} or {}", a, b);
        return;
    }
    if (ignore) {
        impl_->matrix_[a] &= ~LayerBit(b);
        impl_->matrix_[b] &= ~LayerBit(a);
    } else {
        impl_->matrix_[a] |= LayerBit(b);
        impl_->matrix_[b] |= LayerBit(a);
    }
}

bool PhysicsWorld::GetIgnoreLayerCollision(int a, int b) const {
    return !impl_->LayersTouch(a, b);
}

std::optional<RaycastHit> PhysicsWorld::Raycast(Vector3 origin, Vector3 direction, float maxDistance,
                                                LayerMask layerMask, QueryTriggers triggers) {
    const Vector3 dir = direction.normalized();
    if (dir.sqrMagnitude() == 0 || !(maxDistance > 0))
        return std::nullopt;
    maxDistance = std::min(maxDistance, kMaxRayDistance);
    impl_->SyncDirty();

    struct Callback final : btCollisionWorld::ClosestRayResultCallback {
        Callback(const btVector3& from, const btVector3& to) : ClosestRayResultCallback(from, to) {}
        LayerMask mask = kAllLayers;
        bool hitTriggers = true;
        int child = -1;
        bool needsCollision(btBroadphaseProxy* proxy) const override {
            const Impl::Part* p = Impl::PartOf(proxy);
            if (!p || p->empty)
                return false;
            if (p->kind == Kind::Trigger && !hitTriggers)
                return false;
            return MaskHasLayer(mask, p->body->object->layer());
        }
        btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
            const btScalar f = ClosestRayResultCallback::addSingleResult(r, normalInWorldSpace);
            // For a compound shape Bullet reports the child's index as the triangle index.
            child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
            return f;
        }
    };
    const btVector3 from = ToBt(origin);
    const btVector3 to = ToBt(origin + dir * maxDistance);
    // Every space is asked; the nearest hit of all wins.
    std::optional<RaycastHit> nearest;
    for (auto& [group, space] : impl_->spaces_) {
        Callback cb(from, to);
        cb.mask = layerMask;
        cb.hitTriggers = triggers == QueryTriggers::Collide;
        space->world->rayTest(from, to, cb);
        if (!cb.hasHit())
            continue;
        const float distance = float(cb.m_closestHitFraction) * maxDistance;
        if (nearest && nearest->distance <= distance)
            continue;
        const Impl::Part* part = Impl::PartOf(cb.m_collisionObject);
        if (!part)
            continue;
        const bool compound = part->shape()->isCompound();
        Collider* collider = part->ColliderAt(compound ? cb.child : 0);
        if (!collider)
            continue;
        RaycastHit hit;
        hit.point = FromBt(cb.m_hitPointWorld);
        hit.normal = FromBt(cb.m_hitNormalWorld.normalized());
        hit.distance = distance;
        hit.collider = collider;
        hit.rigidbody = collider->attachedRigidbody();
        nearest = hit;
    }
    return nearest;
}

size_t PhysicsWorld::BodyCount() const {
    return impl_->bodies_.size();
}

size_t PhysicsWorld::SpaceCount() const {
    return impl_->spaces_.size();
}

size_t PhysicsWorld::AwakeBodyCount() const {
    size_t n = 0;
    for (auto& [id, body] : impl_->bodies_) {
        if (body->solid && body->solid->inWorld && body->solid->kind != Kind::Static &&
            body->solid->object->isActive())
            ++n;
    }
    return n;
}

void PhysicsWorld::FixedStep(float dt) {
    if (dt > 0)
        impl_->Step(dt);
}

// --- colliders ---

void PhysicsWorld::Attach(Collider& c) {
    if (c.physicsId_ != 0)
        return;
    c.physicsId_ = ++impl_->nextColliderId_;
    impl_->colliders_[c.physicsId_] = &c;
    Impl::Body& body = impl_->BodyFor(c.gameObject());
    body.colliders.push_back(&c);
    impl_->Rebuild(body);
}

void PhysicsWorld::Detach(Collider& c) {
    if (c.physicsId_ == 0)
        return;
    impl_->colliders_.erase(c.physicsId_);
    c.physicsId_ = 0;
    Impl::Body* body = impl_->FindBody(c.gameObject());
    if (!body)
        return;
    std::erase(body->colliders, &c);
    if (body->rigidbody || !body->colliders.empty()) {
        impl_->Rebuild(*body);
    } else {
        impl_->DropIfUnused(*body);
    }
}

void PhysicsWorld::Rebuild(Collider& c) {
    if (c.physicsId_ == 0)
        return;
    if (Impl::Body* body = impl_->FindBody(c.gameObject()))
        impl_->Rebuild(*body);
}

// --- rigid bodies ---

void PhysicsWorld::Attach(Rigidbody& rb) {
    Impl::Body& body = impl_->BodyFor(rb.gameObject());
    if (body.rigidbody && body.rigidbody != &rb) {
        engine::log::Warn("{}: only the first Rigidbody of an object moves it", rb.gameObject().name());
        return;
    }
    body.rigidbody = &rb;
    rb.physics_ = this;
    impl_->Rebuild(body);
}

void PhysicsWorld::Detach(Rigidbody& rb) {
    rb.physics_ = nullptr;
    Impl::Body* body = impl_->FindBody(rb.gameObject());
    if (!body || body->rigidbody != &rb)
        return;
    if (body->IsDynamic()) {
        rb.velocity_ = FromBt(body->solid->object->getLinearVelocity());
        rb.angularVelocity_ = FromBt(body->solid->object->getAngularVelocity()) * engine::math::kRadToDeg;
    }
    body->rigidbody = nullptr;
    body->movePosition.reset();
    body->moveRotation.reset();
    if (body->colliders.empty()) {
        impl_->DropIfUnused(*body);
    } else {
        impl_->Rebuild(*body);
    }
}

void PhysicsWorld::PushSettings(Rigidbody& rb) {
    Impl::Body* body = impl_->FindBody(rb.gameObject());
    if (body && body->rigidbody == &rb)
        impl_->ApplySettings(*body);
}

bool PhysicsWorld::HasBody(const Rigidbody& rb) const {
    return impl_->SolidOf(rb) != nullptr;
}

Vector3 PhysicsWorld::Velocity(const Rigidbody& rb) const {
    btRigidBody* o = impl_->SolidOf(rb);
    return o ? FromBt(o->getLinearVelocity()) : rb.velocity_;
}

Vector3 PhysicsWorld::AngularVelocity(const Rigidbody& rb) const {
    btRigidBody* o = impl_->SolidOf(rb);
    return o ? FromBt(o->getAngularVelocity()) * engine::math::kRadToDeg : rb.angularVelocity_;
}

void PhysicsWorld::SetVelocity(Rigidbody& rb, Vector3 v) {
    btRigidBody* o = impl_->SolidOf(rb);
    if (!o || rb.isKinematic())
        return;
    o->setLinearVelocity(ToBt(v) * o->getLinearFactor());
    impl_->Wake(*Impl::PartOf(o));
}

void PhysicsWorld::SetAngularVelocity(Rigidbody& rb, Vector3 deg) {
    btRigidBody* o = impl_->SolidOf(rb);
    if (!o || rb.isKinematic())
        return;
    o->setAngularVelocity(ToBt(deg * engine::math::kDegToRad) * o->getAngularFactor());
    impl_->Wake(*Impl::PartOf(o));
}

void PhysicsWorld::AddForce(Rigidbody& rb, Vector3 force, ForceMode mode) {
    btRigidBody* o = impl_->SolidOf(rb);
    if (!o || rb.isKinematic())
        return;
    const btVector3 f = ToBt(force);
    const btScalar mass = o->getInvMass() > 0 ? 1 / o->getInvMass() : 0;
    switch (mode) {
        case ForceMode::Force:
            o->applyCentralForce(f);
            break;
        case ForceMode::Acceleration:
            o->applyCentralForce(f * mass);
            break;
        case ForceMode::Impulse:
            o->applyCentralImpulse(f);
            break;
        case ForceMode::VelocityChange:
            o->applyCentralImpulse(f * mass);
            break;
    }
    impl_->Wake(*Impl::PartOf(o));
}

void PhysicsWorld::AddTorque(Rigidbody& rb, Vector3 torque, ForceMode mode) {
    btRigidBody* o = impl_->SolidOf(rb);
    if (!o || rb.isKinematic())
        return;
    const btVector3 t = ToBt(torque);
    // The world inertia tensor, for the modes that ignore mass.
    auto inertia = [o](const btVector3& v) {
        const btMatrix3x3& r = o->getWorldTransform().getBasis();
        const btVector3 local = r.transpose() * v;
        const btVector3& inv = o->getInvInertiaDiagLocal();
        btVector3 scaled(inv.x() > 0 ? local.x() / inv.x() : 0, inv.y() > 0 ? local.y() / inv.y() : 0,
                         inv.z() > 0 ? local.z() / inv.z() : 0);
        return r * scaled;
    };
    switch (mode) {
        case ForceMode::Force:
            o->applyTorque(t);
            break;
        case ForceMode::Acceleration:
            o->applyTorque(inertia(t));
            break;
        case ForceMode::Impulse:
            o->applyTorqueImpulse(t);
            break;
        case ForceMode::VelocityChange:
            o->applyTorqueImpulse(inertia(t));
            break;
    }
    impl_->Wake(*Impl::PartOf(o));
}

void PhysicsWorld::MoveKinematic(Rigidbody& rb, std::optional<Vector3> position,
                                 std::optional<Quaternion> rotation) {
    Impl::Body* body = impl_->FindBody(rb.gameObject());
    if (!body || body->rigidbody != &rb || !body->solid)
        return;
    if (position)
        body->movePosition = position;
    if (rotation)
        body->moveRotation = rotation;
    impl_->QueueMove(*body);
}

void PhysicsWorld::Sleep(Rigidbody& rb) {
    btRigidBody* o = impl_->SolidOf(rb);
    if (!o)
        return;
    o->setLinearVelocity({0, 0, 0});
    o->setAngularVelocity({0, 0, 0});
    o->forceActivationState(ISLAND_SLEEPING);
    // Stepped once more, so that its pose is written back and its touches stop reporting.
    impl_->MarkActive(*Impl::PartOf(o)->space);
}

void PhysicsWorld::WakeUp(Rigidbody& rb) {
    if (btRigidBody* o = impl_->SolidOf(rb))
        impl_->Wake(*Impl::PartOf(o));
}

bool PhysicsWorld::IsSleeping(const Rigidbody& rb) const {
    btRigidBody* o = impl_->SolidOf(rb);
    return !o || !o->isActive();
}

}  // namespace physics
