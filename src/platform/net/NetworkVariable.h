#pragma once
// A replicated variable: a member of a NetworkComponent, written by the server only, sent to observers as
// a change (marked dirty when written, collected once per tick) and announced on every peer through
// OnValueChanged(old, new). The writer hears it at once; the host's own client shares the server's copy
// and so hears it once. Values that arrive with a spawn are the starting state and raise no change.
//
//   NetworkVariable<int> score{this, 0};
//   NetworkVariable<FixedString64> matchId{this};

#include <engine/Event.h>
#include <net/Codec.h>

#include <cstdint>
#include <optional>
#include <utility>

namespace net {

class NetworkComponent;

class NetworkVariableBase {
  public:
    virtual ~NetworkVariableBase() = default;
    NetworkVariableBase(const NetworkVariableBase&) = delete;
    NetworkVariableBase& operator=(const NetworkVariableBase&) = delete;

    bool IsDirty() const { return dirty_; }
    std::uint32_t Index() const { return index_; }

    // Wire side, used by the layer.
    virtual void WriteValue(WireWriter& w) const = 0;
    // Decodes a value into a staging slot; Commit applies it. Two steps, so that a message is applied
    // whole or not at all.
    virtual void ReadStaged(WireReader& r) = 0;
    virtual void CommitStaged(bool notify) = 0;
    void ClearDirty() { dirty_ = false; }

  protected:
    explicit NetworkVariableBase(NetworkComponent* owner);
    // Throws NetworkError when this process may not write (a client, on a spawned object).
    void CheckWritable() const;
    void MarkDirty();

  private:
    NetworkComponent* owner_;
    std::uint32_t index_;
    bool dirty_ = false;
};

template <class T>
class NetworkVariable final : public NetworkVariableBase {
  public:
    explicit NetworkVariable(NetworkComponent* owner, T initial = T{})
        : NetworkVariableBase(owner), value_(std::move(initial)) {}

    const T& Value() const { return value_; }
    operator const T&() const { return value_; }  // NOLINT
    void SetValue(T value) {
        CheckWritable();
        if (value == value_)
            return;
        T old = std::exchange(value_, std::move(value));
        MarkDirty();
        OnValueChanged.Invoke(old, value_);
    }
    NetworkVariable& operator=(T value) {
        SetValue(std::move(value));
        return *this;
    }

    engine::Event<const T&, const T&> OnValueChanged;

    void WriteValue(WireWriter& w) const override { Codec<T>::Write(w, value_); }
    void ReadStaged(WireReader& r) override { staged_.emplace(Codec<T>::Read(r)); }
    void CommitStaged(bool notify) override {
        if (!staged_)
            return;
        if (*staged_ == value_) {
            staged_.reset();
            return;
        }
        T old = std::exchange(value_, std::move(*staged_));
        staged_.reset();
        if (notify)
            OnValueChanged.Invoke(old, value_);
    }

  private:
    T value_;
    std::optional<T> staged_;
};

}  // namespace net
