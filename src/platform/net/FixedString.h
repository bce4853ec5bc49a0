#pragma once
// Text of a fixed wire capacity (32, 64, 128 or 4096 bytes). Three bytes of the capacity are the
// encoding's own, so the usable length is the capacity minus 3. A longer text is refused where it is
// written, never cut.

#include <compare>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace net {

template <std::size_t Capacity>
class FixedString {
  public:
    static_assert(Capacity > 3);
    static constexpr std::size_t kCapacity = Capacity;
    static constexpr std::size_t kMaxLength = Capacity - 3;

    FixedString() = default;
    // Throws std::length_error for a text longer than kMaxLength bytes.
    FixedString(std::string_view text) { Assign(text); }                    // NOLINT: implicit, like a string
    FixedString(const char* text) : FixedString(std::string_view(text)) {}  // NOLINT
    FixedString(const std::string& text) : FixedString(std::string_view(text)) {}  // NOLINT

    void Assign(std::string_view text) {
        if (text.size() > kMaxLength) {
            throw std::length_error("text of " + std::to_string(text.size()) + " bytes exceeds the " +
                                    std::to_string(kMaxLength) + " bytes of a " + std::to_string(Capacity) +
                                    "-byte fixed string");
        }
        text_.assign(text);
    }

    const std::string& str() const { return text_; }
    std::string_view view() const { return text_; }
    operator std::string_view() const { return text_; }  // NOLINT
    std::size_t size() const { return text_.size(); }
    bool empty() const { return text_.empty(); }

    bool operator==(const FixedString&) const = default;
    auto operator<=>(const FixedString&) const = default;
    bool operator==(std::string_view other) const { return text_ == other; }
    bool operator==(const char* other) const { return text_ == other; }

  private:
    std::string text_;
};

using FixedString32 = FixedString<32>;
using FixedString64 = FixedString<64>;
using FixedString128 = FixedString<128>;
using FixedString4096 = FixedString<4096>;

}  // namespace net
