#pragma once
// The log of the running World (or of the process when no World is current), with a level filter.
// Lines are plain text; the level filter starts at errors only, as the game's start-up asks, and the
// command line or a test can lower it.

#include <fmt/format.h>

#include <string>
#include <string_view>

namespace engine::log {

enum class Level { Trace, Debug, Info, Warn, Error, Critical, Off };

// Parses "trace", "debug", "info", "warn", "error", "critical" or "off"; false for anything else.
bool ParseLevel(std::string_view text, Level& out);

bool Enabled(Level level);
void Write(Level level, std::string_view message);

// The process-wide level, used by every World's logger.
void SetLevel(Level level);
Level GetLevel();

template <class... A>
void Debug(fmt::format_string<A...> f, A&&... a) {
    if (Enabled(Level::Debug))
        Write(Level::Debug, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void Info(fmt::format_string<A...> f, A&&... a) {
    if (Enabled(Level::Info))
        Write(Level::Info, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void Warn(fmt::format_string<A...> f, A&&... a) {
    if (Enabled(Level::Warn))
        Write(Level::Warn, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void Error(fmt::format_string<A...> f, A&&... a) {
    if (Enabled(Level::Error))
        Write(Level::Error, fmt::format(f, std::forward<A>(a)...));
}

}  // namespace engine::log
