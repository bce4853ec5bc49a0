// libFuzzer target for the connection payload, the first bytes a client sends: any input must either
// read as a Message or be refused with std::invalid_argument, and what reads must write back to a payload
// that reads the same.

#include "core/Message.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Message m;
    try {
        m = Message::FromBytes(std::vector<std::uint8_t>(data, data + size));
    } catch (const std::invalid_argument&) {
        return 0;
    }
    // Texts outside ASCII are written as "?", so the second reading is compared with the first's bytes.
    const std::vector<std::uint8_t> once = m.ToBytes();
    const Message again = Message::FromBytes(once);
    if (again.ToBytes() != once)
        std::abort();
    return 0;
}
