#include <engine/Log.h>
#include <engine/World.h>
#include <http/Browser.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <mutex>
#include <vector>

extern char** environ;

namespace http {
namespace {

struct BrowserSettings {
    std::string command = kDefaultBrowserCommand;
};

// Openers are not waited for; each call reaps those that have ended since, so at most a few
// finished openers linger as zombies. The process-wide SIGCHLD disposition is left alone because other
// parts of the program wait for their own children.
std::mutex g_openersMutex;
std::vector<pid_t> g_openers;

void ReapFinishedOpeners() {
    std::erase_if(g_openers, [](pid_t pid) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        return r == pid || (r < 0 && errno == ECHILD);
    });
}

}  // namespace

void SetBrowserCommand(engine::World& world, std::string command) {
    world.Local<BrowserSettings>().command = std::move(command);
}

const std::string& BrowserCommand(engine::World& world) {
    return world.Local<BrowserSettings>().command;
}

bool OpenWithSystemBrowser(const std::string& url, const std::string& command) {
    // Only web pages: this also keeps a text that starts with "-" from reaching the opener as an option.
    if (!url.starts_with("http://") && !url.starts_with("https://")) {
        engine::log::Error("Not opened in the browser: not a web address");
        return false;
    }
    if (command.empty()) {
        engine::log::Error("Not opened in the browser: no browser command is set");
        return false;
    }
    std::lock_guard lock(g_openersMutex);
    ReapFinishedOpeners();
    std::string program = command;
    std::string argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
    if (rc != 0) {
        engine::log::Error("Could not start the browser command {} (error {})", command, rc);
        return false;
    }
    g_openers.push_back(pid);
    return true;
}

void OpenUrl(const std::string& url) {
    if (auto* world = engine::World::TryCurrent(); world && world->application().openUrl) {
        world->application().openUrl(url);
        return;
    }
    auto* world = engine::World::TryCurrent();
    OpenWithSystemBrowser(url, world ? BrowserCommand(*world) : std::string(kDefaultBrowserCommand));
}

}  // namespace http
