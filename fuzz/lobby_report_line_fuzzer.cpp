// libFuzzer target for the lines a game server writes on its standard output for its lobby. The input is
// cut into lines as the lobby's reader cuts a child's output (at '\n', a line over the reader's limit
// dropped), and each line is read as the lobby reads it: either it reads as a report or it is refused
// with std::invalid_argument, which the lobby logs and drops. A report that reads must write back to a
// line that reads the same, since that is the line a game server would have written for it.

#include "core/Message.h"
#include "lobby/GameServerStarter.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace {

void ReadLine(std::string_view line) {
    Message m;
    try {
        m = Message::FromJson(line);
    } catch (const std::invalid_argument&) {
        return;
    }
    const std::string written = m.ToJson();
    if (written.size() > Message::kMaxPayloadBytes || written.size() > GameServerStarter::kMaxLineBytes)
        std::abort();
    const Message again = Message::FromJson(written);
    if (again.clientId != m.clientId || again.address != m.address || again.action != m.action ||
        again.scene != m.scene || again.access != m.access || again.mode != m.mode)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (!rest.empty()) {
        const std::size_t nl = rest.find('\n');
        const std::string_view line = rest.substr(0, nl);
        if (line.size() <= GameServerStarter::kMaxLineBytes)
            ReadLine(line);
        if (nl == std::string_view::npos)
            break;
        rest.remove_prefix(nl + 1);
    }
    return 0;
}
