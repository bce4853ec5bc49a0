#pragma once
// A virtual X display for the tests that open a window: Xvfb on a free display number (it picks one
// itself and names it on its -displayfd), optionally with openbox so that fullscreen and resizing
// behave as on a desktop. DISPLAY points at it while it lives; both are stopped by their own pids.

#include "support/ChildProcess.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

namespace testing_support {

class XvfbDisplay {
  public:
    static constexpr const char* kScreen = "1280x720x24";

    explicit XvfbDisplay(bool windowManager = false) {
        if (const char* old = std::getenv("DISPLAY"))
            previous_ = old;
        server_ = std::make_unique<ChildProcess>(
            "/usr/bin/Xvfb",
            std::vector<std::string>{"-displayfd", "1", "-screen", "0", kScreen, "-nolisten", "tcp"});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline &&
               server_->Stdout().find('\n') == std::string::npos) {
            if (!server_->Running())
                break;
            server_->WaitForOutput("\n", std::chrono::milliseconds(50));
        }
        const std::string out = server_->Stdout();
        const auto end = out.find('\n');
        if (end == std::string::npos)
            return;
        display_ = ":" + out.substr(0, end);
        ::setenv("DISPLAY", display_.c_str(), 1);
        if (windowManager) {
            manager_ =
                std::make_unique<ChildProcess>("/usr/bin/openbox", std::vector<std::string>{"--sm-disable"});
        }
    }
    ~XvfbDisplay() {
        manager_.reset();
        server_.reset();
        if (previous_.empty())
            ::unsetenv("DISPLAY");
        else
            ::setenv("DISPLAY", previous_.c_str(), 1);
    }
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // Empty when Xvfb did not start; the reason is in stderr().
    const std::string& display() const { return display_; }
    std::string stderr() { return server_ ? server_->Stderr() : std::string(); }

  private:
    std::unique_ptr<ChildProcess> server_, manager_;
    std::string display_, previous_;
};

}  // namespace testing_support
