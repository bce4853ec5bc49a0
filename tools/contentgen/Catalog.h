#pragma once
// The back-end's list of the puzzles it serves: their numbers (by which matches and tokens name them),
// ids, piece counts, picture files and the shop items of their pieces. contentgen writes it beside the
// pictures; backend-server reads it at start.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace content {

struct CatalogPiece {
    int id = 0;  // asset token id
    std::string name;
    std::string description;
    std::string image;  // file name under the puzzle's picture folder
};

struct CatalogPuzzle {
    int number = 0;
    std::string uuid;  // the puzzle id
    std::string name;
    int pieceCount = 0;
    std::string picture;    // the board picture, under images/pieces/<uuid>/
    std::string thumbnail;  // the shop's picture of the whole puzzle, under the same folder
    std::vector<CatalogPiece> pieces;
};

struct Catalog {
    std::vector<CatalogPuzzle> puzzles;
};

constexpr std::string_view kCatalogFile = "catalog.json";
// Under the back-end's data folder: images/pieces/<uuid>/<file>.
constexpr std::string_view kPictureFolder = "images/pieces/";
constexpr std::string_view kThumbnailFile = "puzzle.png";
constexpr std::string_view kClearImage = "assets/images/clear.png";
// Asset token ids of the shop's piece items start here.
constexpr int kFirstTokenId = 10000;

class CatalogError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Throws CatalogError for a text that is not a catalog, or one with a repeated number, uuid or token id,
// or a uuid or file name that is not a plain name.
Catalog ReadCatalog(std::string_view json);
std::string WriteCatalog(const Catalog& catalog);

}  // namespace content
