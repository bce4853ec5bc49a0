#pragma once
// Opening a page in the system browser. The current World's Application::openUrl is used when it is
// set (tests set it to read the URL); otherwise the World's browser command (xdg-open unless set) is
// started directly, without a shell, with the URL as its only argument, so nothing in the URL is ever
// interpreted as a command. The opener is never waited for.

#include <string>

namespace engine {
class World;
}

namespace http {

constexpr const char* kDefaultBrowserCommand = "xdg-open";

void OpenUrl(const std::string& url);

// The program OpenUrl starts in this World: a name found on PATH or a path.
void SetBrowserCommand(engine::World& world, std::string command);
const std::string& BrowserCommand(engine::World& world);

// Starts the opener for the URL and does not wait for it. False when it could not be started.
bool OpenWithSystemBrowser(const std::string& url, const std::string& command = kDefaultBrowserCommand);

}  // namespace http
