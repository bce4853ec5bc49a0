#pragma once
// The game's two kinds of 64-bit number. A client id is the networking layer's number of a connection and
// only addresses messages; an object id is a network object's id, and an owner id is the object id of a
// player's or agent's root object, which names his board, pieces and score. Both count from 1, so on a
// fresh server a client id is often another player's owner id: the types keep the compiler from taking
// one for the other.

#include <compare>
#include <cstdint>
#include <functional>

#include <fmt/format.h>

template <class Tag>
class TypedId {
  public:
    constexpr TypedId() = default;
    constexpr explicit TypedId(std::uint64_t value) : value_(value) {}

    constexpr std::uint64_t value() const { return value_; }
    constexpr explicit operator bool() const { return value_ != 0; }

    friend constexpr bool operator==(TypedId, TypedId) = default;
    friend constexpr auto operator<=>(TypedId, TypedId) = default;

  private:
    std::uint64_t value_ = 0;
};

using ClientId = TypedId<struct ClientIdTag>;
using ObjectId = TypedId<struct ObjectIdTag>;

template <class Tag>
struct std::hash<TypedId<Tag>> {
    std::size_t operator()(TypedId<Tag> id) const noexcept { return std::hash<std::uint64_t>{}(id.value()); }
};

// Log lines print the number.
template <class Tag>
struct fmt::formatter<TypedId<Tag>> : fmt::formatter<std::uint64_t> {
    auto format(TypedId<Tag> id, fmt::format_context& ctx) const {
        return fmt::formatter<std::uint64_t>::format(id.value(), ctx);
    }
};
