#pragma once
// The game-data requests of the back-end: the puzzle configuration of a match ("puzzle.json") and the
// shop's listing of puzzle boxes and their piece items ("puzzle.available").

#include "BackendRequest.h"
#include "Catalog.h"

#include <string>

namespace backend_server {

class GameDataHandler {
  public:
    explicit GameDataHandler(const content::Catalog& catalog) : catalog_(catalog) {}

    // index.cfm?event=puzzle.json&matchId=...&matchMode=...[&prefabLimit=...&puzzles=...]; baseUrl is the
    // server's own address, ending with "/".
    BackendResponse PuzzleJson(const BackendRequest& request, const std::string& baseUrl) const;
    // index.cfm?event=puzzle.available
    BackendResponse PuzzleAvailable(const BackendRequest& request) const;

  private:
    const content::Catalog& catalog_;
};

}  // namespace backend_server
