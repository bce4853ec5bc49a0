#pragma once
// Opening a page in the system browser. The current World's Application::openUrl is used when it is
// set (tests set it to read the URL); otherwise the desktop's opener (xdg-open) is started directly,
// without a shell, so nothing in the URL is ever interpreted as a command.

#include <string>

namespace http {

void OpenUrl(const std::string& url);

// Starts the desktop's opener for the URL and does not wait for it. False when it could not be started.
bool OpenWithSystemBrowser(const std::string& url);

}  // namespace http
