// Opening a page: the World's browser command gets the URL as its one argument, through no shell, and
// the caller does not wait for it.

#include <engine/World.h>
#include <http/Browser.h>

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison.
std::string ReadFile(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class Browser : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = testing_support::FreshTempDir("browser");
        engine::WorldOptions options;
        options.dataDir = dir;
        world = std::make_unique<engine::World>(options);
        // Writes how many arguments it got and each on its own line, after a pause the caller must not wait.
        opener = dir / "opener";
        // The script writes to args.tmp and then renames it, so once args exists it is complete.
        // The temporary stream closes at the end of this statement, before the script can be run.
        std::ofstream(opener)
            << "#!/bin/sh\nsleep 1\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > \""
            << (dir / "args.tmp").string() << "\"\nmv \"" << (dir / "args.tmp").string() << "\" \""
            << (dir / "args").string() << "\"\n";
        fs::permissions(opener, fs::perms::owner_all);
    }
    // The World goes first because dir is its data directory.
    void TearDown() override {
        world.reset();
        fs::remove_all(dir);
    }
    fs::path dir, opener;
    std::unique_ptr<engine::World> world;
};

TEST_F(Browser, TheCommandGetsTheUrlAsItsOnlyArgumentAndIsNotWaitedFor) {
    // OpenUrl takes no World, so the scope makes this one current.
    engine::World::Scope scope(*world);
    EXPECT_EQ(http::BrowserCommand(*world), "xdg-open");
    http::SetBrowserCommand(*world, opener.string());
    // Full of shell syntax: if a shell saw it, $(touch x) would create a file x in the current
    // directory, which the last check looks for.
    const std::string url =
        "http://127.0.0.1:1/index.cfm?event=block&message=a;$(touch x) `id` | rm&encreq='\"";
    const auto start = std::chrono::steady_clock::now();
    http::OpenUrl(url);
    // The script sleeps for 1 s, so returning within 500 ms proves that the call did not wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    // Polls for up to 100 * 50 ms = 5 s.
    for (int i = 0; i < 100 && !fs::exists(dir / "args"); ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(ReadFile(dir / "args"), "1\n" + url + "\n");
    EXPECT_FALSE(fs::exists(fs::current_path() / "x"));
}

TEST_F(Browser, OnlyWebAddressesAreOpenedAndTheTestHookTakesPrecedence) {
    engine::World::Scope scope(*world);
    // A leading dash could be taken as an option by the opener, and file: is not a web scheme. The
    // two calls after that have a good URL but an empty command or a program that cannot be
    // started, and both report false.
    EXPECT_FALSE(http::OpenWithSystemBrowser("-o /etc/passwd", opener.string()));
    EXPECT_FALSE(http::OpenWithSystemBrowser("file:///etc/passwd", opener.string()));
    EXPECT_FALSE(http::OpenWithSystemBrowser("http://x/", ""));
    EXPECT_FALSE(http::OpenWithSystemBrowser("http://x/", (dir / "no-such-program").string()));
    std::string opened;
    // The hook and a working command are both set; the URL must reach the hook.
    world->application().openUrl = [&](const std::string& url) { opened = url; };
    http::SetBrowserCommand(*world, opener.string());
    http::OpenUrl("http://127.0.0.1/page");
    EXPECT_EQ(opened, "http://127.0.0.1/page");
}

}  // namespace
