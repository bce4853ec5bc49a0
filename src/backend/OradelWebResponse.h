#pragma once
// The envelope of every answer to a back-end POST: `response` is the Base64 text of the encrypted JSON
// of a PlayerData or an OradelPuzzleResponse; `timestamp` is the back-end's time of answering.

#include <string>
#include <string_view>

struct OradelWebResponse {
    std::string response;
    std::string timestamp;

    std::string ToJson() const;
    // Missing members stay empty. Throws std::invalid_argument for text that is not a JSON object or has
    // a member that is not text.
    static OradelWebResponse FromJson(std::string_view json);
};
