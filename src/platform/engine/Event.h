#pragma once
// A list of callbacks that can be invoked together. Subscribing returns a token that unsubscribes when
// it is dropped, so a component that subscribes in its enable and keeps the token cannot be called after
// it is gone. Callbacks may subscribe or unsubscribe while the event is being invoked.

#include <functional>
#include <memory>
#include <vector>

namespace engine {

class Subscription {
  public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& o) noexcept : cancel_(std::move(o.cancel_)) { o.cancel_ = nullptr; }
    Subscription& operator=(Subscription&& o) noexcept {
        if (this != &o) {
            Reset();
            cancel_ = std::move(o.cancel_);
            o.cancel_ = nullptr;
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { Reset(); }

    void Reset() {
        if (cancel_) {
            auto c = std::move(cancel_);
            cancel_ = nullptr;
            c();
        }
    }
    explicit operator bool() const { return static_cast<bool>(cancel_); }

  private:
    std::function<void()> cancel_;
};

template <class... Args>
class Event {
  public:
    using Callback = std::function<void(Args...)>;

    Event() : slots_(std::make_shared<Slots>()) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    [[nodiscard]] Subscription Subscribe(Callback cb) {
        auto id = ++slots_->nextId;
        slots_->list.push_back({id, std::move(cb)});
        std::weak_ptr<Slots> weak = slots_;
        return Subscription([weak, id] {
            if (auto s = weak.lock())
                s->Remove(id);
        });
    }

    void Invoke(Args... args) {
        auto keep = slots_;
        keep->depth++;
        // Callbacks added during this invocation are not called by it.
        size_t n = keep->list.size();
        for (size_t i = 0; i < n && i < keep->list.size(); ++i) {
            if (keep->list[i].cb) {
                auto cb = keep->list[i].cb;  // the slot may be removed by its own call
                cb(args...);
            }
        }
        if (--keep->depth == 0)
            keep->Compact();
    }

    size_t Count() const {
        size_t n = 0;
        for (auto& s : slots_->list)
            n += s.cb ? 1 : 0;
        return n;
    }

  private:
    struct Slot {
        unsigned long id;
        Callback cb;
    };
    struct Slots {
        std::vector<Slot> list;
        unsigned long nextId = 0;
        int depth = 0;
        void Remove(unsigned long id) {
            for (auto& s : list) {
                if (s.id == id)
                    s.cb = nullptr;
            }
            if (depth == 0)
                Compact();
        }
        void Compact() {
            std::erase_if(list, [](const Slot& s) { return !s.cb; });
        }
    };
    std::shared_ptr<Slots> slots_;
};

}  // namespace engine
