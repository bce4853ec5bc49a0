#pragma once
// Collects log lines while alive, whatever the level filter says; for tests that check what was logged.

#include <engine/Log.h>

#include <mutex>
#include <string>
#include <vector>

namespace engine::log {

struct Line {
    Level level;
    std::string world;  // name of the World that wrote it, empty outside a World
    std::string text;
};

class Capture {
  public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    std::vector<Line> Lines() const;
    // True when some captured line contains the text.
    bool Contains(std::string_view text) const;
    size_t Count(std::string_view text) const;
    void Clear();

    void Add(Line line);

  private:
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
};

}  // namespace engine::log
