/*
 * Sends state lines through sd_notify; passing 0 keeps NOTIFY_SOCKET set, so later calls can still
 * report.
 */
#include "lobby/ServiceNotify.h"

#include <systemd/sd-daemon.h>

namespace service_notify {

void Ready(const std::string& status) {
    sd_notifyf(0, "READY=1\nSTATUS=%s", status.c_str());
}

void Status(const std::string& status) {
    sd_notifyf(0, "STATUS=%s", status.c_str());
}

void Stopping() {
    sd_notify(0, "STOPPING=1\nSTATUS=stopping its game servers");
}

}  // namespace service_notify
