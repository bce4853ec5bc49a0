/*
 * Owns the objects of a World and drives their components through each frame. Tick advances the
 * clocks, then runs posted work, pending Start calls, fixed steps, Update, routines and
 * LateUpdate, and ends with queued destroys and scene changes. Destroy only marks and queues,
 * while DestroyImmediate removes at once. Update lists hold raw component pointers, and each
 * component remembers its slot in each list, so both sides must change together. Scope sets the
 * thread's current World around the entry points that may run component code.
 */
#include <engine/Log.h>
#include <engine/World.h>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <thread>

namespace engine {
namespace {

thread_local World* t_current = nullptr;

// Life-cycle calls never take the frame down: a failing one is logged and the frame goes on.
template <class F>
void Guarded(const Component& c, const char* what, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        log::Error("{} of {} failed: {}", what, c.gameObject().name(), e.what());
    }
}

// With the default step of 0.02 s and the default frame cut of 1/3 s, a frame owes 16 or 17 steps,
// so the limit matters mostly when timeScale is raised or the step shortened.
constexpr int kMaxFixedStepsPerFrame = 16;

}  // namespace

World::World(WorldOptions options)
    : name_(std::move(options.name)),
      clock_(options.clock ? options.clock : std::make_shared<RealClock>()),
      dataDir_(options.dataDir.empty() ? DefaultDataDir() : options.dataDir),
      resourceRoot_(options.resourceRoot.empty() ? DefaultResourceRoot() : options.resourceRoot),
      random_(options.seed ? *options.seed : std::random_device{}()) {
    application_.commandLine = std::move(options.commandLine);
    prefs_ = std::make_unique<Prefs>(dataDir_ / "prefs.json");
    scheduler_ = std::make_unique<Scheduler>(time_);
    scenes_ = std::make_unique<SceneManager>(*this);
    // Real time counts from here, so a shared clock that has already been running still starts
    // this World at zero.
    startAt_ = clock_->Now();
}

World::~World() {
    Scope scope(*this);
    // Objects go first, while the services they talk to in OnDestroy still exist.
    std::vector<std::uint64_t> roots;
    // Ids are collected instead of pointers, since one root's OnDestroy may destroy another root;
    // each id is looked up again before use.
    for (auto& [id, o] : objects_) {
        if (!o->transform().parent())
            roots.push_back(id);
    }
    for (auto id : roots) {
        auto it = objects_.find(id);
        if (it != objects_.end())
            DestroyNow(*it->second);
    }
    scheduler_.reset();
    services_.clear();
    serviceIndex_.clear();
    scenes_.reset();
}

World& World::Current() {
    if (!t_current)
        throw std::logic_error("no World is running on this thread");
    return *t_current;
}

World* World::TryCurrent() {
    return t_current;
}

// Scopes nest: the previous World comes back when the inner scope ends.
World::Scope::Scope(World& world) : previous_(t_current) {
    t_current = &world;
}
World::Scope::~Scope() {
    t_current = previous_;
}

GameObject& World::CreateObject(std::string name) {
    auto object = std::make_unique<GameObject>(*this, std::move(name));
    object->scene_ = &scenes_->activeScene();
    GameObject& ref = *object;
    objects_.emplace(ref.instanceId(), std::move(object));
    return ref;
}

GameObject& World::Instantiate(const Template& tmpl, Vector3 position, Quaternion rotation,
                               Transform* parent) {
    Scope scope(*this);
    GameObject& object = CreateObject(tmpl.name);
    // Components wake only once the whole object is built, so each Awake sees its siblings.
    object.building_ = true;
    // The parent is set first, and without keeping the world place, so position and rotation count
    // relative to it: (1,0,0) under an unrotated, unscaled parent at (10,0,0) ends at (11,0,0).
    if (parent)
        object.transform().SetParent(parent, false);
    object.transform().SetLocalPosition(position);
    object.transform().SetLocalRotation(rotation);
    try {
        if (tmpl.build)
            tmpl.build(object);
    } catch (...) {
        // A recipe that throws leaves no half-built object behind; the caller still gets the
        // exception.
        object.building_ = false;
        DestroyNow(object);
        throw;
    }
    object.building_ = false;
    object.PropagateActive();
    return object;
}

void World::Destroy(GameObject& object) {
    if (object.destroyPending_)
        return;
    // The whole subtree is marked, but only the top object is queued, because DestroyNow takes the
    // children with it. A second call on a marked object does nothing.
    std::vector<GameObject*> stack{&object};
    while (!stack.empty()) {
        GameObject* o = stack.back();
        stack.pop_back();
        o->destroyPending_ = true;
        for (Transform* c : o->transform().children())
            stack.push_back(&c->gameObject());
    }
    // Must follow the marking: ActivateComponent refuses to enable components of a pending object.
    object.PropagateActive();
    destroyQueue_.push_back(object.instanceId());
}

void World::Destroy(Component& component) {
    // The object's id goes along because the component may be gone when the queue is handled; the
    // pointer is then only compared until it is found in its object's list.
    componentDestroyQueue_.push_back({component.gameObject().instanceId(), &component});
}

void World::DestroyImmediate(GameObject& object) {
    Scope scope(*this);
    DestroyNow(object);
}

// The root is moved to the persistent scene because UnloadSceneObjects looks only at the scene of
// roots.
void World::DontDestroyOnLoad(GameObject& object) {
    Transform* root = &object.transform();
    while (root->parent())
        root = root->parent();
    root->gameObject().scene_ = &scenes_->persistentScene();
}

GameObject* World::Find(std::string_view name) const {
    for (auto& [id, o] : objects_) {
        if (!o->destroyed() && o->activeInHierarchy() && o->name() == name)
            return o.get();
    }
    return nullptr;
}

std::vector<GameObject*> World::FindWithTag(std::string_view tag) const {
    std::vector<GameObject*> out;
    for (auto& [id, o] : objects_) {
        if (!o->destroyed() && o->activeInHierarchy() && o->tag() == tag)
            out.push_back(o.get());
    }
    return out;
}

// Unlike Find and FindWithTag, this includes inactive objects.
std::vector<GameObject*> World::Objects() const {
    std::vector<GameObject*> out;
    out.reserve(objects_.size());
    for (auto& [id, o] : objects_) {
        if (!o->destroyed())
            out.push_back(o.get());
    }
    return out;
}

void World::ActivateComponent(Component& c) {
    if (c.stage_ == Component::Stage::Destroyed)
        return;
    GameObject& o = *c.gameObject_;
    if (c.stage_ == Component::Stage::Created) {
        // The stage moves on before the call, so an Awake that fails is not tried again. Awake
        // runs even when the component itself is disabled.
        c.stage_ = Component::Stage::Awake;
        Guarded(c, "Awake", [&] { c.Awake(); });
    }
    // Tested after Awake, which may have disabled the component or destroyed its object.
    if (!c.enabled_ || c.live_ || !o.activeInHierarchy() || o.destroyPending_)
        return;
    c.live_ = true;
    Guarded(c, "OnEnable", [&] { c.OnEnable(); });
    // OnEnable may have switched the component off again.
    if (!c.live_)
        return;
    // A component that has started before rejoins the update lists directly; a new one waits for
    // RunStarts, so its Start comes before its first update.
    if (c.stage_ == Component::Stage::Started) {
        AddToUpdate(c);
    } else if (!c.startQueued_) {
        c.startQueued_ = true;
        startQueue_.push_back(&c);
    }
}

void World::DeactivateComponent(Component& c) {
    if (!c.live_)
        return;
    // Cleared before OnDisable, so a nested deactivation from inside it returns at once.
    c.live_ = false;
    RemoveFromUpdate(c);
    Guarded(c, "OnDisable", [&] { c.OnDisable(); });
}

void World::AddToUpdate(Component& c) {
    for (int list = 0; list < 3; ++list) {
        // The list index is also the bit number: list 2 belongs to bit 4. The component must have
        // the callback and not have declined it.
        if ((c.callbacks_ & (1 << list)) && !(c.declined_ & (1 << list)))
            AddToList(c, list);
    }
}

void World::RemoveFromUpdate(Component& c) {
    for (int list = 0; list < 3; ++list)
        RemoveFromList(c, list);
}

void World::AddToList(Component& c, int list) {
    // The largest size_t marks a component that is not in the list; this test keeps it from being
    // listed twice.
    if (c.updateSlot_[list] != static_cast<size_t>(-1))
        return;
    c.updateSlot_[list] = updating_[list].items.size();
    updating_[list].items.push_back(&c);
}

// The slot becomes a hole, closed after the list's next pass: the list may be running now.
void World::RemoveFromList(Component& c, int list) {
    if (c.updateSlot_[list] == static_cast<size_t>(-1))
        return;
    updating_[list].items[c.updateSlot_[list]] = nullptr;
    c.updateSlot_[list] = static_cast<size_t>(-1);
    ++updating_[list].holes;
}

void World::SetReceiving(Component& c, std::uint8_t callback, bool on) {
    for (int list = 0; list < 3; ++list) {
        // `callback` must be a single bit, since a combined mask matches no list.
        if (callback != (1 << list) || !(c.callbacks_ & callback))
            continue;
        if (on)
            AddToList(c, list);
        else
            RemoveFromList(c, list);
    }
}

template <class F>
void World::ForEachUpdating(int list, F&& f) {
    UpdateList& l = updating_[list];
    // The length is fixed up front, so components added during the pass first run in the next one.
    // Items are read by index because an addition may reallocate the vector.
    const size_t n = l.items.size();
    for (size_t i = 0; i < n; ++i) {
        Component* c = l.items[i];
        if (c && c->live_)
            f(*c);
    }
    // Closing holes shifts later items, so slots are renumbered: A, hole, C becomes A, C and C's
    // slot goes from 2 to 1. A pass must therefore not be nested inside another over the same
    // list.
    if (l.holes > 0) {
        std::erase(l.items, nullptr);
        for (size_t i = 0; i < l.items.size(); ++i)
            l.items[i]->updateSlot_[list] = i;
        l.holes = 0;
    }
}

void World::RunStarts() {
    // Taking the queue first leaves components enabled by a Start call to the next frame.
    auto queue = std::move(startQueue_);
    startQueue_.clear();
    for (Component* c : queue) {
        c->startQueued_ = false;
        // One disabled before its Start is dropped here and queued again when it is next enabled.
        if (!c->live_ || c->stage_ != Component::Stage::Awake)
            continue;
        c->stage_ = Component::Stage::Started;
        Guarded(*c, "Start", [&] { c->Start(); });
        if (c->live_)
            AddToUpdate(*c);
    }
}

void World::DestroyNow(GameObject& object) {
    // Erasing the entry at the end frees the object, so its id is read first.
    const std::uint64_t id = object.instanceId();
    if (!object.destroyPending_) {
        object.destroyPending_ = true;
        object.PropagateActive();
    }
    // A copy, because each child unlinks itself from the live list as it is destroyed.
    auto children = object.transform().children();
    for (Transform* child : children) {
        child->gameObject().destroyPending_ = true;
        DestroyNow(child->gameObject());
    }
    for (auto& c : object.components_) {
        DeactivateComponent(*c);
        // A component that never woke gets no OnDestroy.
        if (c->stage_ != Component::Stage::Created && c->stage_ != Component::Stage::Destroyed) {
            c->stage_ = Component::Stage::Destroyed;
            Guarded(*c, "OnDestroy", [&] { c->OnDestroy(); });
        }
        c->stage_ = Component::Stage::Destroyed;
        // Routines are keyed by the component's address and may still use it, so they stop before
        // it is freed.
        if (scheduler_)
            scheduler_->StopOwnedBy(c.get());
        if (c->startQueued_) {
            std::erase(startQueue_, c.get());
            c->startQueued_ = false;
        }
    }
    // Unlinks the object so that its parent keeps no pointer to it, and takes its listeners out of
    // the ancestors' counts.
    object.transform().SetParent(nullptr, false);
    objects_.erase(id);
}

void World::FinishDestroys() {
    // Both loops repeat until their queue is empty, because OnDestroy may queue more. Components
    // go before objects.
    while (!componentDestroyQueue_.empty()) {
        auto queue = std::move(componentDestroyQueue_);
        componentDestroyQueue_.clear();
        for (auto& [objectId, queued] : queue) {
            // A named copy: clang before 16 cannot capture a structured binding, and the fuzz targets
            // are built with clang.
            Component* const component = queued;
            auto it = objects_.find(objectId);
            if (it == objects_.end())
                continue;
            auto& list = it->second->components_;
            auto pos = std::find_if(list.begin(), list.end(), [&](auto& p) { return p.get() == component; });
            // A component queued twice, or already gone with its object, is not found and is
            // skipped.
            if (pos == list.end())
                continue;
            Component& c = **pos;
            DeactivateComponent(c);
            if (c.stage_ != Component::Stage::Created && c.stage_ != Component::Stage::Destroyed) {
                c.stage_ = Component::Stage::Destroyed;
                Guarded(c, "OnDestroy", [&] { c.OnDestroy(); });
            }
            scheduler_->StopOwnedBy(&c);
            if (c.startQueued_)
                std::erase(startQueue_, &c);
            // Searched again because OnDestroy may have changed the list and made the earlier
            // iterator invalid.
            list.erase(std::find_if(list.begin(), list.end(), [&](auto& p) { return p.get() == component; }));
        }
    }
    while (!destroyQueue_.empty()) {
        auto queue = std::move(destroyQueue_);
        destroyQueue_.clear();
        for (auto id : queue) {
            auto it = objects_.find(id);
            if (it != objects_.end())
                DestroyNow(*it->second);
        }
    }
}

void World::UnloadSceneObjects(Scene& scene) {
    std::vector<std::uint64_t> roots;
    for (auto& [id, o] : objects_) {
        // Children go with their root, whatever scene they carry themselves.
        if (!o->transform().parent() && o->scene_ == &scene)
            roots.push_back(id);
    }
    for (auto id : roots) {
        auto it = objects_.find(id);
        if (it != objects_.end())
            DestroyNow(*it->second);
    }
}

void World::Tick() {
    Scope scope(*this);
    const double now = clock_->Now();
    // The first frame has no predecessor and gets a delta of zero.
    if (lastFrameAt_ < 0)
        lastFrameAt_ = now;
    const double raw = std::max(0.0, now - lastFrameAt_);
    lastFrameAt_ = now;
    time_.unscaledDeltaTime = static_cast<float>(raw);
    time_.unscaledTime = now - startAt_;
    // The cut comes before the scaling: a 1 s stall at timeScale 2 gives about 0.67 s of game
    // time, while the unscaled delta stays 1 s.
    const float frameDt = std::min(static_cast<float>(raw), time_.maximumDeltaTime) * time_.timeScale;
    time_.deltaTime = frameDt;
    time_.time += frameDt;

    scheduler_->RunPosted();
    // By index: a service may be added while the services run (the first body makes the physics world).
    for (size_t i = 0; i < services_.size(); ++i)
        services_[i]->EarlyUpdate();
    RunStarts();

    fixedAccumulator_ += frameDt;
    int steps = 0;
    // A frame of 0.05 s with steps of 0.02 s runs two steps and carries 0.01 s over. A step length
    // of zero turns fixed steps off, where the loop would otherwise never end.
    while (time_.fixedDeltaTime > 0 && fixedAccumulator_ >= time_.fixedDeltaTime) {
        fixedAccumulator_ -= time_.fixedDeltaTime;
        // Skipped steps are still subtracted, so the backlog does not carry into the next frame.
        if (++steps > kMaxFixedStepsPerFrame)
            continue;  // a stalled frame drops physics time
        time_.fixedTime += time_.fixedDeltaTime;
        // Code in a fixed step reads the step length as deltaTime; the frame's own value is put
        // back afterwards.
        time_.deltaTime = time_.fixedDeltaTime;
        inFixedStep_ = true;
        ForEachUpdating(kFixedList,
                        [](Component& c) { Guarded(c, "FixedUpdate", [&] { c.FixedUpdate(); }); });
        for (size_t i = 0; i < services_.size(); ++i)
            services_[i]->FixedStep(time_.fixedDeltaTime);
        inFixedStep_ = false;
        time_.deltaTime = frameDt;
    }

    ForEachUpdating(kUpdateList, [](Component& c) { Guarded(c, "Update", [&] { c.Update(); }); });
    // Routines run between the two passes, so they see this frame's Update results and LateUpdate
    // sees theirs.
    scheduler_->Pump();
    ForEachUpdating(kLateList, [](Component& c) { Guarded(c, "LateUpdate", [&] { c.LateUpdate(); }); });
    for (size_t i = 0; i < services_.size(); ++i)
        services_[i]->LateUpdate();

    FinishDestroys();
    scenes_->ProcessPending();
    ++time_.frameCount;
}

int World::Run() {
    while (!application_.quitRequested) {
        const double frameStart = clock_->Now();
        Tick();
        // Leaves without sleeping through a last frame interval.
        if (application_.quitRequested)
            break;
        if (!clock_->IsVirtual() && application_.targetFrameRate > 0) {
            // Measured from the frame's start, so work counts against the interval: at 50 frames
            // per second, 5 ms of work leaves 15 ms of sleep. A late frame does not sleep.
            const double next = frameStart + 1.0 / application_.targetFrameRate;
            const double wait = next - clock_->Now();
            if (wait > 0)
                std::this_thread::sleep_for(std::chrono::duration<double>(wait));
        }
    }
    {
        // The scope opened by Tick has ended, and the quitting listeners may need the current
        // World.
        Scope scope(*this);
        application_.quitting.Invoke();
    }
    return application_.exitCode;
}

// Only sets flags: the running frame finishes first, and the last exit code given wins.
void World::Quit(int exitCode) {
    application_.quitRequested = true;
    application_.exitCode = exitCode;
}

std::filesystem::path DefaultDataDir() {
    // A variable that is set but empty counts as unset.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return std::filesystem::path(xdg) / "puzzler";
    if (const char* home = std::getenv("HOME"); home && *home) {
        return std::filesystem::path(home) / ".local" / "share" / "puzzler";
    }
    return std::filesystem::temp_directory_path() / "puzzler";
}

std::filesystem::path DefaultResourceRoot() {
    namespace fs = std::filesystem;
    if (const char* env = std::getenv("PUZZLER_DATA"); env && *env)
        return env;
    // With an error code, an unreadable link falls through to the fallback below instead of
    // throwing.
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        // Searches upward from the executable: /opt/app/bin/x tries /opt/app/bin, /opt/app and
        // /opt, but not the root directory. The nearest match wins.
        for (fs::path dir = exe.parent_path(); !dir.empty() && dir != dir.root_path();
             dir = dir.parent_path()) {
            if (fs::exists(dir / "data" / "settings" / "default.json", ec))
                return dir / "data";
            if (fs::exists(dir / "share" / "puzzler" / "data", ec))
                return dir / "share" / "puzzler" / "data";
        }
    }
#ifdef PUZZLER_SOURCE_DATA_DIR
    return PUZZLER_SOURCE_DATA_DIR;
#else
    return "data";
#endif
}

}  // namespace engine
