#pragma once
// Writes the game's content into a data folder: for each puzzle its layout asset, board template, piece
// meshes, picture, shop pictures and catalog entry; and once the shared point table, the audio set and
// its sounds, the fallback image and the back-end's clear image. The same seeds give the same bytes.

#include "Catalog.h"
#include "Pictures.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace contentgen {

// The back-end's files live in this folder of the data folder.
constexpr std::string_view kBackendFolder = "backend";

struct PuzzleRecipe {
    std::string id;
    std::string name;
    int pieces = 0;  // one of the counts the game asks for: 48, 25, 16, 12, 9
    std::uint64_t seed = 0;
    PictureStyle style = PictureStyle::Landscape;
    // A picture of the user's, cropped and scaled to the puzzle; the style is then not used.
    std::optional<std::filesystem::path> picture;
};

// The puzzles that ship with the game: two or more for every piece count.
const std::vector<PuzzleRecipe>& ShippedPuzzles();

// Columns and rows of a piece count; false for a count the game does not ask for.
bool GridFor(int pieces, int& columns, int& rows);

// Reports progress: what is being made, and how many of how many steps are done.
using Progress = std::function<void(const std::string& what, int done, int total)>;

class ContentGenerator {
  public:
    explicit ContentGenerator(std::filesystem::path dataRoot, Progress progress = {});

    // Everything that ships, with the catalog of the shipped puzzles followed by any other puzzles the
    // catalog already held (puzzles users added keep their numbers and token ids).
    void GenerateShipped();
    // Only the files of the named shipped puzzles and the shared files; their catalog entries are
    // returned instead of written.
    std::vector<content::CatalogPuzzle> GenerateSome(const std::vector<std::string>& ids);
    // Makes one puzzle and puts it into the catalog, replacing an entry of the same id; new entries get the
    // next free number and token ids.
    content::CatalogPuzzle AddPuzzle(const PuzzleRecipe& recipe);

    // Every file written so far, relative to the data folder, in writing order.
    const std::vector<std::string>& written() const { return written_; }

  private:
    void GenerateShared();
    content::CatalogPuzzle GeneratePuzzle(const PuzzleRecipe& recipe, int number, int firstTokenId);
    void Write(const std::string& relative, const std::string& bytes);
    void Report(const std::string& what, int done, int total);
    std::optional<content::Catalog> ReadExistingCatalog() const;
    void WriteCatalog(const content::Catalog& catalog);

    std::filesystem::path root_;
    Progress progress_;
    std::vector<std::string> written_;
};

}  // namespace contentgen
