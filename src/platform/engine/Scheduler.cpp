/*
 * Runs coroutines as routines that suspend, register a wake-up and are resumed by Pump. Each
 * routine is known by an id, and the scheduler owns its root frame from Start until Stop, Finish
 * or destruction. Waiters hold only the id and a handle, so Resume looks the id up before it
 * touches the handle. Work handed over through Post is kept apart from the routines and is run by
 * RunPosted.
 */
#include <engine/Log.h>
#include <engine/Scheduler.h>
#include <engine/World.h>

#include <stdexcept>

namespace engine {

Scheduler::Scheduler(const Time& time) : time_(time) {}

Scheduler::~Scheduler() {
    // Destroying the root frames destroys every task suspended under them.
    auto routines = std::move(routines_);
    // The frames are destroyed from a local map, so a destructor in a routine that calls Stop
    // can't alter the map being walked.
    byOwner_.clear();
    for (auto& [id, r] : routines)
        r.root.destroy();
}

Scheduler& Scheduler::Current() {
    return World::Current().scheduler();
}

RoutineId Scheduler::Start(Task<> task, const void* owner) {
    auto root = task.release();
    if (!root)
        return 0;
    // Incremented before use, which leaves 0 free to mean that no routine is running.
    RoutineId id = ++nextId_;
    root.promise().routine = id;
    routines_.emplace(id, Routine{root, owner, false});
    if (owner)
        byOwner_[owner].push_back(id);
    // The routine runs at once up to its first suspension. If it ends in that stretch, Resume has
    // already removed it and Start returns 0.
    Resume({id, root, 0});
    return routines_.count(id) ? id : 0;
}

void Scheduler::Stop(RoutineId id) {
    auto it = routines_.find(id);
    if (it == routines_.end())
        return;
    if (running_ == id) {
        // A routine that stops itself is torn down once it has suspended.
        it->second.stopRequested = true;
        return;
    }
    auto root = it->second.root;
    // Removed before its frame is destroyed, because destructors in the frame may call Stop with
    // the same id and must find nothing left to destroy.
    Erase(it);
    root.destroy();
}

void Scheduler::Erase(std::unordered_map<RoutineId, Routine>::iterator it) {
    // The owner serves only as a lookup key. Its entry goes with its last routine, so byOwner_
    // holds no empty lists.
    if (const void* owner = it->second.owner) {
        if (auto mine = byOwner_.find(owner); mine != byOwner_.end()) {
            std::erase(mine->second, it->first);
            if (mine->second.empty())
                byOwner_.erase(mine);
        }
    }
    routines_.erase(it);
}

void Scheduler::StopOwnedBy(const void* owner) {
    auto mine = byOwner_.find(owner);
    if (mine == byOwner_.end())
        return;
    // A copy: stopping changes the list, and a routine's teardown may start or stop others.
    const std::vector<RoutineId> ids = mine->second;
    // Ids that an earlier teardown already removed are ignored by Stop.
    for (RoutineId id : ids)
        Stop(id);
}

bool Scheduler::IsRunning(RoutineId id) const {
    return routines_.count(id) > 0;
}

void Scheduler::Post(std::function<void()> fn) {
    std::lock_guard lock(postMutex_);
    posted_.push_back(std::move(fn));
}

void Scheduler::RunPosted() {
    std::vector<std::function<void()>> work;
    {
        std::lock_guard lock(postMutex_);
        // Swapped out so that the functions run without the lock. One that calls Post doesn't
        // block on it, and its new work waits for the next RunPosted.
        work.swap(posted_);
    }
    for (auto& fn : work) {
        try {
            fn();
        } catch (const std::exception& e) {
            log::Error("posted work failed: {}", e.what());
        }
    }
}

void Scheduler::WakeAtGameTime(double t, RoutineId r, std::coroutine_handle<> h) {
    // The sequence number records the order of registration across all the wait lists; Pump sorts
    // by it.
    gameTimers_.emplace(t, Waiter{r, h, NextSeq()});
}
void Scheduler::WakeAtRealTime(double t, RoutineId r, std::coroutine_handle<> h) {
    realTimers_.emplace(t, Waiter{r, h, NextSeq()});
}
void Scheduler::WakeNextFrame(RoutineId r, std::coroutine_handle<> h) {
    nextFrame_.push_back({r, h, NextSeq()});
}
void Scheduler::WakeWhen(std::function<bool()> condition, RoutineId r, std::coroutine_handle<> h) {
    conditions_.push_back({std::move(condition), {r, h, NextSeq()}});
}
void Scheduler::WakeSoon(RoutineId r, std::coroutine_handle<> h) {
    ready_.push_back({r, h, NextSeq()});
}

void Scheduler::Resume(const Waiter& w) {
    auto it = routines_.find(w.routine);
    // Stopping a routine destroyed its frame, so the stored handle may dangle and must not be
    // used.
    if (it == routines_.end())
        return;  // stopped while it waited
    // Resumes can nest: a routine that calls Start runs the new one inside its own turn, and
    // running_ must then name the outer one again.
    RoutineId previous = running_;
    running_ = w.routine;
    w.handle.resume();
    running_ = previous;
    // The resumed code may have added or removed routines, which can invalidate the iterator, so
    // it is looked up again.
    it = routines_.find(w.routine);
    if (it == routines_.end())
        return;
    if (it->second.root.done() || it->second.stopRequested)
        Finish(w.routine);
}

void Scheduler::Finish(RoutineId id) {
    auto it = routines_.find(id);
    if (it == routines_.end())
        return;
    auto root = it->second.root;
    Erase(it);
    // A routine stopped before its end is not done and has no result to report. An error is logged
    // here and ends this routine alone.
    if (root.done() && root.promise().error) {
        try {
            std::rethrow_exception(root.promise().error);
        } catch (const std::exception& e) {
            log::Error("routine failed: {}", e.what());
        } catch (...) {
            log::Error("routine failed");
        }
    }
    root.destroy();
}

// Collects the due waiters from every list first and resumes them afterwards, so a wait registered
// by a resumed routine stays for a later pump.
void Scheduler::Pump() {
    // Only wake-ups registered before this pump run in it, so a routine that waits again at once
    // (a zero wait, a condition already true) yields until the next frame.
    const std::uint64_t limit = seq_;
    std::vector<Waiter> due;

    auto takeTimers = [&](std::multimap<double, Waiter>& timers, double now) {
        // Timers are sorted by time, so the walk ends at the first one in the future: at time 2.0
        // a timer for 1.9 is taken and one for 2.1 stays.
        for (auto it = timers.begin(); it != timers.end() && it->first <= now;) {
            if (it->second.seq <= limit) {
                due.push_back(it->second);
                it = timers.erase(it);
            } else {
                ++it;
            }
        }
    };
    auto takeList = [&](std::vector<Waiter>& list) {
        std::vector<Waiter> keep;
        for (auto& w : list)
            (w.seq <= limit ? due : keep).push_back(w);
        list.swap(keep);
    };

    takeList(ready_);
    takeList(nextFrame_);
    takeTimers(gameTimers_, time_.time);
    takeTimers(realTimers_, time_.unscaledTime);
    {
        std::vector<Condition> keep;
        // Moved out because a test may itself call WakeWhen, and growing the vector during the
        // loop would invalidate it.
        auto conditions = std::move(conditions_);
        conditions_.clear();
        for (auto& c : conditions) {
            bool fire = false;
            // The test of a stopped routine is not called, since it may refer to the destroyed
            // frame; the condition is dropped below.
            if (c.waiter.seq <= limit && routines_.count(c.waiter.routine)) {
                try {
                    fire = c.test();
                } catch (const std::exception& e) {
                    log::Error("wait condition failed: {}", e.what());
                    // A test that throws can't tell when to wake, so its routine is ended instead
                    // of waiting on.
                    Stop(c.waiter.routine);
                    continue;
                }
            }
            if (fire) {
                due.push_back(c.waiter);
            } else if (routines_.count(c.waiter.routine)) {
                keep.push_back(std::move(c));
            }
        }
        for (auto& c : conditions_)
            keep.push_back(std::move(c));  // registered by the tests themselves
        conditions_ = std::move(keep);
    }
    // Wake in registration order, which is the order the routines asked.
    std::sort(due.begin(), due.end(), [](const Waiter& a, const Waiter& b) { return a.seq < b.seq; });
    // Resume checks the id again, so a routine stopped by one earlier in this loop is skipped.
    for (auto& w : due)
        Resume(w);
}

}  // namespace engine
