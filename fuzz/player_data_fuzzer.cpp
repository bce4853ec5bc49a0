// libFuzzer target for the player data file, read back from the persistent data folder once decrypted
// (the decryption is the protected_text target): any text must read or be refused with
// std::invalid_argument, and what reads must write a text that reads back to the same record.

#include "backend/PlayerData.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    PlayerData once;
    try {
        once = PlayerData::FromJson(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const std::invalid_argument&) {
        return 0;
    }
    const std::string text = once.ToJson();
    if (PlayerData::FromJson(text).ToJson() != text)
        std::abort();
    return 0;
}
