// libFuzzer target for the back-end's answers as the game reads them: the envelope of a POST answer, and
// the decrypted record inside it (player data or puzzle answer). Any text must read or be refused with
// std::invalid_argument; a timestamp that does not parse is refused with its format error; the puzzle
// numbers of any answer are non-negative.

#include "backend/OradelPuzzleResponse.h"
#include "backend/OradelWebResponse.h"
#include "backend/PlayerData.h"

#include <http/Timestamp.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const OradelWebResponse envelope = OradelWebResponse::FromJson(text);
        if (OradelWebResponse::FromJson(envelope.ToJson()).response != envelope.response)
            std::abort();
    } catch (const std::invalid_argument&) {
    }
    try {
        const PlayerData record = PlayerData::FromJson(text);
        record.validate();
    } catch (const std::invalid_argument&) {
    }
    try {
        const OradelPuzzleResponse answer = OradelPuzzleResponse::FromJson(text);
        for (std::int32_t n : answer.PuzzleNumbers()) {
            if (n < 0)
                std::abort();
        }
        answer.validate();
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
