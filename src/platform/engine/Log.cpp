/*
 * Sends a log message to the live Capture objects, which ignore the level filter, and to one
 * stderr logger, which obeys the process-wide level. The formatting helpers ask Enabled first and
 * then call Write, which tags the line with the current World's name. Captures enter a shared
 * registry when constructed and leave it when destroyed, and both steps take the registry's mutex.
 */
#include <engine/Log.h>
#include <engine/LogCapture.h>
#include <engine/World.h>

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace engine::log {
namespace {

std::atomic<Level> g_level{Level::Error};

struct Captures {
    std::mutex mutex;
    std::vector<Capture*> list;
    // Mirrors the size of the list, so Enabled and Write can skip the mutex while nothing is
    // capturing.
    std::atomic<int> count{0};
};
Captures& captures() {
    // Built on first use, so a Capture made during static initialisation finds the registry ready.
    static Captures c;
    return c;
}

spdlog::logger& logger() {
    // Standard error only: standard output of a game server carries its report lines alone.
    static std::shared_ptr<spdlog::logger> l = [] {
        auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(spdlog::color_mode::never);
        auto created = std::make_shared<spdlog::logger>("puzzler", sink);
        created->set_pattern("[%H:%M:%S.%e] [%l] %v");
        created->set_level(spdlog::level::trace);  // filtering is ours
        created->flush_on(spdlog::level::trace);
        return created;
    }();
    return *l;
}

spdlog::level::level_enum ToSpd(Level level) {
    // The cast relies on both enums running in the same order from trace = 0 to off = 6: Warn (3)
    // becomes spdlog's warn (3).
    return static_cast<spdlog::level::level_enum>(static_cast<int>(level));
}

}  // namespace

bool ParseLevel(std::string_view text, Level& out) {
    static constexpr std::pair<std::string_view, Level> kNames[] = {
        {"trace", Level::Trace}, {"debug", Level::Debug},       {"info", Level::Info}, {"warn", Level::Warn},
        {"error", Level::Error}, {"critical", Level::Critical}, {"off", Level::Off},
    };
    for (auto& [name, level] : kNames) {
        if (name == text) {
            out = level;
            return true;
        }
    }
    return false;
}

void SetLevel(Level level) {
    g_level = level;
}
Level GetLevel() {
    return g_level;
}

bool Enabled(Level level) {
    // A live capture opens every level; otherwise a Debug message would be dropped before it was
    // formatted and would not reach the capture.
    return level >= g_level.load() || captures().count.load() > 0;
}

void Write(Level level, std::string_view message) {
    World* world = World::TryCurrent();
    std::string worldName = world ? world->Name() : std::string();
    if (captures().count.load() > 0) {
        // Held while the line is handed out, so a Capture being destroyed on another thread waits
        // and stays valid during the loop.
        std::lock_guard lock(captures().mutex);
        for (Capture* c : captures().list)
            c->Add({level, worldName, std::string(message)});
    }
    // The level filter applies from here on. The Off test matters for a message written at
    // Level::Off itself, which the comparison lets through.
    if (level < g_level.load() || g_level.load() == Level::Off)
        return;
    if (worldName.empty()) {
        logger().log(ToSpd(level), "{}", message);
    } else {
        logger().log(ToSpd(level), "[{}] {}", worldName, message);
    }
}

Capture::Capture() {
    std::lock_guard lock(captures().mutex);
    captures().list.push_back(this);
    captures().count++;
}

Capture::~Capture() {
    std::lock_guard lock(captures().mutex);
    auto& list = captures().list;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    captures().count--;
}

void Capture::Add(Line line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
}

std::vector<Line> Capture::Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

bool Capture::Contains(std::string_view text) const {
    return Count(text) > 0;
}

size_t Capture::Count(std::string_view text) const {
    std::lock_guard lock(mutex_);
    return std::count_if(lines_.begin(), lines_.end(),
                         [&](const Line& l) { return l.text.find(text) != std::string::npos; });
}

void Capture::Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

}  // namespace engine::log
