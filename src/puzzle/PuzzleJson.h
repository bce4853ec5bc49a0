#pragma once
// The JSON form of the puzzle records: the configuration document the back-end answers with, and the
// authored assets (puzzle layouts, the point table, the audio set). Keys are the member names. Reading
// matches members by exact name, keeps the default of every member that is missing or null and ignores
// members it does not know; a member of the wrong type, or a text that is not a JSON object, is refused.
// Writing emits every member in declaration order (the run-time picture of a puzzle never).

#include "puzzle/PuzzLayout.h"
#include "puzzle/PuzzleAudioInformation.h"
#include "puzzle/PuzzleConfiguration.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace puzzle {

// A text that is not the record it should be; the message names the member at fault.
class DocumentError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

PuzzleConfiguration ReadPuzzleConfiguration(std::string_view json);
std::string WritePuzzleConfiguration(const PuzzleConfiguration& configuration);

PuzzScriptable ReadPuzzScriptable(std::string_view json);
// Indented, one member a line: these files are committed and read by people.
std::string WritePuzzScriptable(const PuzzScriptable& asset);

PuzzleAudioInformation ReadPuzzleAudioInformation(std::string_view json);
std::string WritePuzzleAudioInformation(const PuzzleAudioInformation& audio, bool indented = false);

}  // namespace puzzle
