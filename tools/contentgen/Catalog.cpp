/*
 * Turns the catalog into JSON text and back. Reading is strict: entries are checked one by one,
 * and the first missing field, improper name or repeated number, uuid or token id ends it with a
 * CatalogError, so a caller gets a whole catalog or none. Writing emits the keys that reading asks
 * for and checks nothing itself, so a key that becomes required on one side has to be added on the
 * other.
 */
#include "Catalog.h"

#include "puzzle/PuzzleAssets.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <set>

namespace content {
namespace {

using Json = nlohmann::ordered_json;
constexpr int kIndent = 2;
constexpr size_t kMaxFileNameBytes = 64;

// Entry fields with a plain value are read through here, which turns the JSON library's exception
// into a CatalogError naming the entry and the key.
template <class T>
T Field(const Json& j, const char* key, const std::string& where) {
    auto it = j.find(key);
    if (it == j.end())
        throw CatalogError(where + ": " + key + " is missing");
    try {
        return it->get<T>();
    } catch (const nlohmann::json::exception&) {
        throw CatalogError(where + ": " + key + " has the wrong type");
    }
}

// A file name the back-end may join to its folder: letters, digits, "_", "-" and ".", not starting with ".".
void RequirePlainName(const std::string& name, const std::string& where) {
    bool plain = !name.empty() && name.size() <= kMaxFileNameBytes && name.front() != '.';
    for (char c : name) {
        // Without a slash or backslash the name cannot lead out of its folder. The cast matters
        // because std::isalnum is undefined for the negative char values that non-ASCII bytes can
        // have.
        plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.');
    }
    if (!plain)
        throw CatalogError(where + ": \"" + name + "\" is not a plain file name");
}

}  // namespace

Catalog ReadCatalog(std::string_view text) {
    Json j;
    try {
        j = Json::parse(text);
    } catch (const Json::parse_error& e) {
        throw CatalogError(std::string("catalog is not JSON: ") + e.what());
    }
    // The order matters: contains must come before the lookup by operator[], which would insert a
    // null for an absent key.
    if (!j.is_object() || !j.contains("puzzles") || !j["puzzles"].is_array()) {
        throw CatalogError("catalog has no list of puzzles");
    }
    Catalog catalog;
    // Kept across the whole catalog, so a token id may not appear in two different puzzles either.
    std::set<int> numbers, tokens;
    std::set<std::string> uuids;
    for (const Json& p : j["puzzles"]) {
        if (!p.is_object())
            throw CatalogError("catalog entry is not an object");
        CatalogPuzzle puzzle;
        // Read first, because the messages after it name the entry by its uuid.
        puzzle.uuid = Field<std::string>(p, "uuid", "catalog");
        const std::string where = "catalog entry " + puzzle.uuid;
        if (!puzzle::IsValidAssetId(puzzle.uuid))
            throw CatalogError(where + ": not a puzzle id");
        puzzle.number = Field<int>(p, "number", where);
        puzzle.name = Field<std::string>(p, "name", where);
        puzzle.pieceCount = Field<int>(p, "pieceCount", where);
        puzzle.picture = Field<std::string>(p, "picture", where);
        puzzle.thumbnail = Field<std::string>(p, "thumbnail", where);
        RequirePlainName(puzzle.picture, where);
        RequirePlainName(puzzle.thumbnail, where);
        if (!numbers.insert(puzzle.number).second)
            throw CatalogError(where + ": number repeated");
        if (!uuids.insert(puzzle.uuid).second)
            throw CatalogError(where + ": uuid repeated");
        auto pieces = p.find("pieces");
        if (pieces == p.end() || !pieces->is_array())
            throw CatalogError(where + ": pieces is not a list");
        for (const Json& item : *pieces) {
            if (!item.is_object())
                throw CatalogError(where + ": piece item is not an object");
            CatalogPiece piece;
            piece.id = Field<int>(item, "id", where);
            piece.name = Field<std::string>(item, "name", where);
            piece.description = Field<std::string>(item, "description", where);
            piece.image = Field<std::string>(item, "image", where);
            RequirePlainName(piece.image, where);
            if (!tokens.insert(piece.id).second)
                throw CatalogError(where + ": token id repeated");
            puzzle.pieces.push_back(std::move(piece));
        }
        catalog.puzzles.push_back(std::move(puzzle));
    }
    return catalog;
}

std::string WriteCatalog(const Catalog& catalog) {
    Json puzzles = Json::array();
    for (const CatalogPuzzle& p : catalog.puzzles) {
        Json pieces = Json::array();
        for (const CatalogPiece& piece : p.pieces) {
            pieces.push_back(Json{{"id", piece.id},
                                  {"name", piece.name},
                                  {"description", piece.description},
                                  {"image", piece.image}});
        }
        puzzles.push_back(Json{{"number", p.number},
                               {"uuid", p.uuid},
                               {"name", p.name},
                               {"pieceCount", p.pieceCount},
                               {"picture", p.picture},
                               {"thumbnail", p.thumbnail},
                               {"pieces", std::move(pieces)}});
    }
    // Text that is not valid UTF-8 gets replacement characters instead of making dump throw; other
    // non-ASCII characters are written as they are. ordered_json keeps the keys in the order given
    // above, so equal catalogs give equal text.
    return Json{{"puzzles", std::move(puzzles)}}.dump(kIndent, ' ', false, Json::error_handler_t::replace) +
           "\n";
}

}  // namespace content
