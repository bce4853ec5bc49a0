#pragma once
// Tells a service manager that runs the lobby as a notify service (systemd) where it is: ready once it
// serves, its status line, stopping at its end. Without a manager (no NOTIFY_SOCKET) nothing is sent.

#include <string>

namespace service_notify {

void Ready(const std::string& status);
void Status(const std::string& status);
void Stopping();

}  // namespace service_notify
