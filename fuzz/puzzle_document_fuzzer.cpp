// libFuzzer target for the puzzle records read from JSON: the configuration document the back-end
// answers with, the puzzle layouts and the audio set. The first byte chooses the record. Any input must
// read or be refused with DocumentError, and what reads must write a text that reads back to itself.

#include "puzzle/PuzzleJson.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

template <class Read, class Write>
void RoundTrip(std::string_view text, Read read, Write write) {
    try {
        const std::string once = write(read(text));
        if (write(read(once)) != once)
            std::abort();
    } catch (const puzzle::DocumentError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 3) {
        case 0:
            RoundTrip(text, puzzle::ReadPuzzleConfiguration, puzzle::WritePuzzleConfiguration);
            break;
        case 1:
            RoundTrip(text, puzzle::ReadPuzzScriptable, puzzle::WritePuzzScriptable);
            break;
        case 2:
            RoundTrip(text, puzzle::ReadPuzzleAudioInformation,
                      [](const PuzzleAudioInformation& a) { return puzzle::WritePuzzleAudioInformation(a); });
            break;
    }
    return 0;
}
