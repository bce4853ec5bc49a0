#pragma once
// Name tables of enumerations: the text form used by scene names, the command line and settings files.

#include <charconv>
#include <optional>
#include <span>
#include <string_view>

namespace core {

template <class E>
struct EnumName {
    E value;
    std::string_view name;
};

template <class E>
std::string_view NameOf(std::span<const EnumName<E>> table, E value) {
    for (auto& e : table) {
        if (e.value == value)
            return e.name;
    }
    return {};
}

// The exact name (letter case matters), or the value as a decimal number. Only defined values are
// accepted: a number that names no value is as wrong as a misspelt name.
template <class E>
std::optional<E> ParseEnum(std::span<const EnumName<E>> table, std::string_view text) {
    for (auto& e : table) {
        if (e.name == text)
            return e.value;
    }
    int n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    for (auto& e : table) {
        if (static_cast<int>(e.value) == n)
            return e.value;
    }
    return std::nullopt;
}

}  // namespace core
