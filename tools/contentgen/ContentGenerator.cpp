/*
 * Produces the game's and the back-end's data files under one root folder: shared sounds and
 * tables, and for each puzzle its pictures, piece meshes, puzzle data and board template.
 * GeneratePuzzle does the work for one recipe and returns its catalog entry; its callers choose
 * the number and token ids. GenerateShipped and AddPuzzle read the old catalog first and write the
 * new one last, so entries they do not remake are kept. Files are written through Write, which
 * also records their paths.
 */
#include "ContentGenerator.h"

#include "Canvas.h"
#include "JigsawCut.h"
#include "PieceMesh.h"
#include "Sounds.h"

#include "puzzle/PuzzleAssets.h"
#include "puzzle/PuzzleJson.h"

#include <engine/AtomicFile.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <stdexcept>

namespace contentgen {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// The picture spans at most this much of the board, in board units, centred on its origin; the
// boundaries of a held piece are 25 by 30.2 units, so every home lies well inside them.
constexpr double kPictureMaxWidth = 20;
// Cells are square, so the tighter of the two limits decides: 8 x 6 gets cells of 2.5 and fills 20
// x 15, while 5 x 5 gets cells of 3 and fills 15 x 15.
constexpr double kPictureMaxHeight = 15;
// Divides evenly by the longer sides found in kGrids (8, 5, 4 and 3), giving cells of 120, 192,
// 240 and 320 pixels.
constexpr int kPictureLongSidePixels = 960;
constexpr int kPictureJpegQuality = 88;
constexpr int kThumbnailWidthPixels = 192;
constexpr int kPieceImagePixels = 80;  // longer side of a piece's shop picture
constexpr int kFallbackImagePixels = 256;
constexpr int kClearImagePixels = 4;
constexpr int kPiecePoints = 1000;
constexpr int kMaxPieces = 48;
// Knocked-out pieces wait hidden below the picture, inside the boundaries.
constexpr double kDropPositionY = -13.5;
// The board template's own values (its popper values are replaced by the puzzle's on the server).
constexpr float kSelectorWait = 3;
constexpr float kTemplatePopperSpeed = 5, kTemplatePopperIncrement = 0.1f, kTemplatePopperMin = 5,
                kTemplatePopperMax = 5;
// Board slots of a room, side by side and turned towards the player, one per seat of a match.
constexpr double kSlotSpacing = 28, kSlotSetBack = 10;
constexpr int kSlots = 5;
constexpr std::uint64_t kSoundSeed = 7;

// columns * rows must equal pieces: the cut is made from columns and rows, while the token ids
// advance by pieces.
struct Grid {
    int pieces, columns, rows;
    float popperSpeed, popperSpeedMin;  // fewer pieces pop more slowly
};
constexpr Grid kGrids[] = {
    {48, 8, 6, 4.0f, 0.5f}, {25, 5, 5, 5.0f, 0.8f}, {16, 4, 4, 6.0f, 1.0f},
    {12, 4, 3, 6.5f, 1.2f}, {9, 3, 3, 7.0f, 1.5f},
};
constexpr float kPopperSpeedMax = 12, kPopperSpeedIncrement = 0.15f;

const Grid* FindGrid(int pieces) {
    for (const Grid& g : kGrids) {
        if (g.pieces == pieces)
            return &g;
    }
    return nullptr;
}

// Counts from 0 with two digits, so 3 gives puzzle_piece_03. The point table and the puzzles both
// name pieces through here, which keeps the names equal.
std::string PieceId(int k) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "puzzle_piece_%02d", k);
    return buffer;
}

engine::Vector3 V3(double x, double y, double z) {
    return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
}

// The shortest text that reads back as the same float, rather than the float's binary error.
double Shortest(float f) {
    // 0.1f widened to double would be written as 0.10000000149011612; going through its shortest
    // text gives 0.1.
    char b[32];
    auto [end, ec] = std::to_chars(b, b + sizeof b, f);
    double d = f;
    std::from_chars(b, end, d);
    return d;
}

Json JsonVector(engine::Vector3 v) {
    return Json{{"x", Shortest(v.x)}, {"y", Shortest(v.y)}, {"z", Shortest(v.z)}};
}

// The picture as the canvas painted it, or the user's own, at the puzzle's size in pixels.
DecodedImage MakePicture(const PuzzleRecipe& recipe, int width, int height) {
    if (recipe.picture)
        return FitPicture(LoadPicture(recipe.picture->string()), width, height);
    Canvas canvas = PaintPicture(recipe.style, recipe.seed, width, height);
    return DecodedImage{width, height, canvas.ToRgb8()};
}

// A piece's own picture for the shop: its region of the puzzle picture, transparent outside its outline.
std::string PieceImage(const DecodedImage& picture, const Cut& cut, const PieceOutline& piece) {
    auto toPixels = [&](Vec2 p) {
        // Board units have their origin in the middle and y upwards, pixels theirs at the top left
        // and y downwards. With a cut of 20 x 15 on 960 x 720 pixels, (-10, 7.5) becomes (0, 0)
        // and (0, 0) becomes (480, 360).
        return Vec2{(p.x / cut.width + 0.5) * picture.width, (0.5 - p.y / cut.height) * picture.height};
    };
    std::vector<Vec2> outline;
    for (Vec2 p : piece.points)
        outline.push_back(toPixels(p));
    double minX = outline[0].x, maxX = minX, minY = outline[0].y, maxY = minY;
    for (Vec2 p : outline) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    // The crop is the outline's box, clipped to the picture. cx1 and cy1 are one past the last
    // pixel, unlike the inclusive box of PolygonCoverage.
    const int cx0 = std::max(0, static_cast<int>(std::floor(minX)));
    const int cy0 = std::max(0, static_cast<int>(std::floor(minY)));
    const int cx1 = std::min(picture.width, static_cast<int>(std::ceil(maxX)));
    const int cy1 = std::min(picture.height, static_cast<int>(std::ceil(maxY)));
    const int cw = cx1 - cx0, ch = cy1 - cy0;
    DecodedImage crop{cw, ch, std::vector<std::uint8_t>(static_cast<size_t>(cw) * ch * 3)};
    for (int y = 0; y < ch; ++y) {
        std::copy_n(&picture.rgb[(static_cast<size_t>(y + cy0) * picture.width + cx0) * 3], cw * 3,
                    &crop.rgb[static_cast<size_t>(y) * cw * 3]);
    }
    // The longer side becomes 80 pixels: a crop of 160 x 120 gives 80 x 60. A very thin crop still
    // keeps one pixel.
    const double scale = double(kPieceImagePixels) / std::max(cw, ch);
    const int w = std::max(1, static_cast<int>(std::lround(cw * scale)));
    const int h = std::max(1, static_cast<int>(std::lround(ch * scale)));
    DecodedImage small = FitPicture(crop, w, h);
    std::vector<Vec2> scaled;
    for (Vec2 p : outline)
        scaled.push_back({(p.x - cx0) * w / double(cw), (p.y - cy0) * h / double(ch)});
    int x0, y0, x1, y1;
    std::vector<float> coverage = PolygonCoverage(scaled, w, h, x0, y0, x1, y1);
    std::vector<std::uint8_t> rgba(static_cast<size_t>(w) * h * 4, 0);
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            float a =
                std::clamp(coverage[static_cast<size_t>(y - y0) * (x1 - x0 + 1) + (x - x0)], 0.0f, 1.0f);
            rgba[i * 4 + 0] = small.rgb[i * 3 + 0];
            rgba[i * 4 + 1] = small.rgb[i * 3 + 1];
            rgba[i * 4 + 2] = small.rgb[i * 3 + 2];
            rgba[i * 4 + 3] = static_cast<std::uint8_t>(std::lround(a * 255));
        }
    }
    return EncodePng(w, h, 4, rgba);
}

// The image a board shows while its own has not arrived: a soft two-colour checker with a frame.
std::string FallbackImage() {
    Canvas c(kFallbackImagePixels, kFallbackImagePixels, Rgba{0.85f, 0.85f, 0.9f, 1});
    const int square = kFallbackImagePixels / 8;
    for (int y = 0; y < c.height(); ++y) {
        for (int x = 0; x < c.width(); ++x) {
            if ((x / square + y / square) % 2)
                c.Set(x, y, Rgba{0.7f, 0.72f, 0.8f, 1});
        }
    }
    // The frame's centre line runs 4 pixels in from the edge and is 6 wide, so it reaches from 1
    // to 7 pixels in; the round ends of the lines close the corners.
    const double edge = kFallbackImagePixels - 4.0;
    for (auto [a, b] : {std::pair<Vec2, Vec2>{{4, 4}, {edge, 4}},
                        {{edge, 4}, {edge, edge}},
                        {{edge, edge}, {4, edge}},
                        {{4, edge}, {4, 4}}}) {
        c.Line(a, b, 6, Rgba{0.45f, 0.47f, 0.55f, 1});
    }
    return EncodePng(c.width(), c.height(), 3, c.ToRgb8());
}

std::string ClearImage() {
    std::vector<std::uint8_t> rgba(kClearImagePixels * kClearImagePixels * 4, 0);
    return EncodePng(kClearImagePixels, kClearImagePixels, 4, rgba);
}

std::string BoardTemplate() {
    Json slots = Json::array();
    for (int k = 0; k < kSlots; ++k) {
        // Slot 0 in front of the player, then alternately left and right, each pair further back.
        const int side = k == 0 ? 0 : (k % 2 ? -1 : 1);
        // k = 1 gives (-28, 0, 10), 2 gives (28, 0, 10), 3 gives (-56, 0, 20) and 4 gives (56, 0,
        // 20).
        const int pair = (k + 1) / 2;
        slots.push_back(JsonVector(V3(side * pair * kSlotSpacing, 0, pair * kSlotSetBack)));
    }
    Json j = Json::object();
    j["puzzlePositions"] = std::move(slots);
    j["dropPosition"] = JsonVector(V3(0, kDropPositionY, 0));
    j["selectorWait"] = Shortest(kSelectorWait);
    j["popperSpeed"] = Shortest(kTemplatePopperSpeed);
    j["popperSpeedIncrement"] = Shortest(kTemplatePopperIncrement);
    j["popperSpeedMin"] = Shortest(kTemplatePopperMin);
    j["popperSpeedMax"] = Shortest(kTemplatePopperMax);
    return j.dump(2) + "\n";
}

bool InsideBoundaries(engine::Vector3 p, const Puzz& puzz) {
    const auto& b = puzz.boundaries;
    const auto& s = puzz.puzzleScale;
    // Strictly inside: on the limit itself the mover reports a boundary hit.
    return p.x > b.minX * s.x && p.x < b.maxX * s.x && p.y > b.minY * s.y && p.y < b.maxY * s.y;
}

}  // namespace

// The order is part of the data: numbers and token ids are counted along it, so puzzle_48_a is
// number 1 with tokens 10000 to 10047 and puzzle_48_b is number 2 from 10048. A recipe inserted in
// the middle, or a changed piece count, shifts the tokens of those after it; new ones belong at
// the end.
const std::vector<PuzzleRecipe>& ShippedPuzzles() {
    static const std::vector<PuzzleRecipe> puzzles = {
        {"puzzle_48_a", "Valley at Dusk", 48, 4801, PictureStyle::Landscape, {}},
        {"puzzle_48_b", "Patchwork Quilt", 48, 4802, PictureStyle::Quilt, {}},
        {"puzzle_25_a", "Balloon Festival", 25, 2501, PictureStyle::Balloons, {}},
        {"puzzle_25_b", "Glass Mosaic", 25, 2502, PictureStyle::Mosaic, {}},
        {"puzzle_16_a", "Summer Meadow", 16, 1601, PictureStyle::Meadow, {}},
        {"puzzle_16_b", "Moonlit Hills", 16, 1602, PictureStyle::NightLandscape, {}},
        {"puzzle_12_a", "Tile Garden", 12, 1201, PictureStyle::Mosaic, {}},
        {"puzzle_12_b", "Balloons over Town", 12, 1202, PictureStyle::Balloons, {}},
        {"puzzle_9_a", "Grandma's Quilt", 9, 901, PictureStyle::Quilt, {}},
        {"puzzle_9_b", "Wildflowers", 9, 902, PictureStyle::Meadow, {}},
    };
    return puzzles;
}

// Leaves columns and rows untouched when it returns false.
bool GridFor(int pieces, int& columns, int& rows) {
    const Grid* g = FindGrid(pieces);
    if (!g)
        return false;
    columns = g->columns;
    rows = g->rows;
    return true;
}

ContentGenerator::ContentGenerator(fs::path dataRoot, Progress progress)
    : root_(std::move(dataRoot)), progress_(std::move(progress)) {}

void ContentGenerator::Report(const std::string& what, int done, int total) {
    if (progress_)
        progress_(what, done, total);
}

void ContentGenerator::Write(const std::string& relative, const std::string& bytes) {
    const fs::path file = root_ / relative;
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes, so the check after it also sees late errors such as a full disk. The path
    // is recorded just for files that pass.
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
    written_.push_back(relative);
}

void ContentGenerator::GenerateShared() {
    Report("point table and sounds", 0, 1);
    PuzzScriptable points;
    points.puzzle.prefabId = "puzzlePoints";
    // One table serves every puzzle size: the names 00 to 47 include those of the smaller puzzles.
    for (int k = 0; k < kMaxPieces; ++k) {
        PuzzPiece p;
        p.prefabId = PieceId(k);
        p.point = kPiecePoints;
        points.puzzle.puzzPieces.push_back(p);
    }
    Write(std::string(puzzle::kPointTable), puzzle::WritePuzzScriptable(points));

    PuzzleAudioInformation audio;
    for (const Sound& s : PlacementSounds(kSoundSeed)) {
        // The same id goes into the set and into the clip's path, which is how the two stay
        // matched. The set itself is written further down, once the ids of the change and
        // completion sounds are in it too.
        audio.audioInformation.push_back({s.id});
        Write(puzzle::AudioClipPath(s.id), EncodeWav(s.samples));
    }
    const Sound change = PieceChangeSound(), complete = LevelCompleteSound();
    audio.puzzlePieceChangeId = change.id;
    audio.levelCompleteId = complete.id;
    Write(puzzle::AudioClipPath(change.id), EncodeWav(change.samples));
    Write(puzzle::AudioClipPath(complete.id), EncodeWav(complete.samples));
    Write(std::string(puzzle::kAudioSet), puzzle::WritePuzzleAudioInformation(audio, true));
    Write(std::string(puzzle::kMenuMusic), EncodeWav(MenuMusic(kSoundSeed).samples));

    Write(std::string(puzzle::kFallbackImage), FallbackImage());
    Write(std::string(kBackendFolder) + "/" + std::string(content::kClearImage), ClearImage());
    Report("point table and sounds", 1, 1);
}

// Refuses a bad id or piece count before any file is written, since the id becomes part of the
// paths. It does not touch the catalog: the caller has to add the returned entry. The token ids
// used are firstTokenId up to firstTokenId + pieces - 1.
content::CatalogPuzzle ContentGenerator::GeneratePuzzle(const PuzzleRecipe& recipe, int number,
                                                        int firstTokenId) {
    if (!puzzle::IsValidAssetId(recipe.id))
        throw std::invalid_argument("\"" + recipe.id + "\" is not a puzzle id");
    const Grid* grid = FindGrid(recipe.pieces);
    if (!grid)
        throw std::invalid_argument(std::to_string(recipe.pieces) +
                                    " is not a piece count the game asks for");

    const double cell = std::min(kPictureMaxWidth / grid->columns, kPictureMaxHeight / grid->rows);
    const Cut cut = CutJigsaw({grid->columns, grid->rows, cell, recipe.seed});
    const int longSide = std::max(grid->columns, grid->rows);
    // Whole pixels per cell, so width and height are exact multiples of it: 8 x 6 gives 960 x 720
    // and 5 x 5 gives 960 x 960.
    const int pxPerCell = kPictureLongSidePixels / longSide;
    const int width = pxPerCell * grid->columns, height = pxPerCell * grid->rows;
    // One step for the picture, one for each piece and one for the end: a puzzle of 48 counts to
    // 50, and its last piece reports 49.
    const int steps = static_cast<int>(cut.pieces.size()) + 2;
    Report(recipe.id + " picture", 0, steps);
    const DecodedImage picture = MakePicture(recipe, width, height);

    const std::string folder =
        std::string(kBackendFolder) + "/" + std::string(content::kPictureFolder) + recipe.id + "/";
    content::CatalogPuzzle entry;
    entry.number = number;
    entry.uuid = recipe.id;
    entry.name = recipe.name;
    entry.pieceCount = recipe.pieces;
    entry.picture = "picture.jpg";
    entry.thumbnail = std::string(content::kThumbnailFile);
    Write(folder + entry.picture, EncodeJpeg(width, height, picture.rgb, kPictureJpegQuality));
    // Keeps the picture's shape: 192 * 720 / 960 gives 144. The multiplication must come first, or
    // the integer division would lose the ratio.
    const int thumbHeight = kThumbnailWidthPixels * height / width;
    Write(folder + entry.thumbnail, EncodePng(kThumbnailWidthPixels, thumbHeight, 3,
                                              FitPicture(picture, kThumbnailWidthPixels, thumbHeight).rgb));
    Report(recipe.id + " pieces", 1, steps);

    PuzzScriptable asset;
    Puzz& puzz = asset.puzzle;
    puzz.prefabId = recipe.id;
    puzz.popperSpeed = grid->popperSpeed;
    puzz.popperSpeedMin = grid->popperSpeedMin;
    puzz.popperSpeedMax = kPopperSpeedMax;
    puzz.popperSpeedIncrement = kPopperSpeedIncrement;
    PieceMeshOptions meshOptions;
    meshOptions.pictureWidth = cut.width;
    meshOptions.pictureHeight = cut.height;
    meshOptions.cellSize = cell;
    for (size_t k = 0; k < cut.pieces.size(); ++k) {
        const PieceOutline& outline = cut.pieces[k];
        PuzzPiece piece;
        piece.prefabId = PieceId(static_cast<int>(k));
        piece.position = V3(outline.home.x, outline.home.y, 0);
        meshOptions.pieceScale = piece.scale.x;
        // A failure here means that the size constants at the top do not fit the puzzle's
        // boundaries, not that the recipe is wrong.
        if (!InsideBoundaries(piece.position, puzz))
            throw std::logic_error(piece.prefabId + " lies outside the board");
        Write(puzzle::PieceMeshPath(recipe.id, piece.prefabId),
              render::EncodeMesh(BuildPieceMesh(outline.points, outline.home, meshOptions)));
        Write(folder + piece.prefabId + ".png", PieceImage(picture, cut, outline));
        content::CatalogPiece item;
        // Ids run without gaps in piece order. AddPuzzle relies on this when it takes the first
        // piece's id as the start of the range.
        item.id = firstTokenId + static_cast<int>(k);
        // The shown names count from 1, so puzzle_piece_00 is called #1.
        item.name = recipe.name + " #" + std::to_string(k + 1);
        item.description = "Piece " + std::to_string(k + 1) + " of " + std::to_string(recipe.pieces) +
                           " of " + recipe.name + ", row " + std::to_string(outline.row + 1) + ", column " +
                           std::to_string(outline.column + 1);
        item.image = piece.prefabId + ".png";
        entry.pieces.push_back(item);
        puzz.puzzPieces.push_back(piece);
        Report(recipe.id + " pieces", static_cast<int>(k) + 2, steps);
    }
    if (!InsideBoundaries(V3(0, kDropPositionY, 0), puzz))
        throw std::logic_error("drop position outside the board");
    // Written after the meshes, so a failure among the pieces leaves no new puzzle data that names
    // a missing mesh.
    Write(puzzle::PuzzScriptablePath(recipe.id), puzzle::WritePuzzScriptable(asset));
    Write(puzzle::BoardTemplatePath(recipe.id), BoardTemplate());
    Report(recipe.id + " done", steps, steps);
    return entry;
}

// Nothing when ReadWholeFile yields no text; text that is not a valid catalog throws CatalogError
// instead.
std::optional<content::Catalog> ContentGenerator::ReadExistingCatalog() const {
    auto text = engine::ReadWholeFile(root_ / kBackendFolder / content::kCatalogFile);
    if (!text)
        return std::nullopt;
    return content::ReadCatalog(*text);
}

void ContentGenerator::WriteCatalog(const content::Catalog& catalog) {
    Write(std::string(kBackendFolder) + "/" + std::string(content::kCatalogFile),
          content::WriteCatalog(catalog));
}

void ContentGenerator::GenerateShipped() {
    // Read before anything is written, so a malformed catalog stops the run while the files are
    // still as they were.
    const std::optional<content::Catalog> existing = ReadExistingCatalog();
    GenerateShared();
    content::Catalog catalog;
    int number = 1, token = content::kFirstTokenId;
    for (const PuzzleRecipe& recipe : ShippedPuzzles()) {
        catalog.puzzles.push_back(GeneratePuzzle(recipe, number++, token));
        token += recipe.pieces;
    }
    if (existing) {
        // Entries whose uuid is not among the shipped recipes are carried over with their number
        // and tokens unchanged; a shipped one is replaced by the entry just made.
        for (const content::CatalogPuzzle& p : existing->puzzles) {
            bool shipped = std::any_of(ShippedPuzzles().begin(), ShippedPuzzles().end(),
                                       [&](const PuzzleRecipe& s) { return s.id == p.uuid; });
            if (!shipped)
                catalog.puzzles.push_back(p);
        }
    }
    WriteCatalog(catalog);
}

// Makes the chosen shipped puzzles without writing a catalog. Ids that match no recipe are passed
// over, and the entries come in the order of ShippedPuzzles, not of ids.
std::vector<content::CatalogPuzzle> ContentGenerator::GenerateSome(const std::vector<std::string>& ids) {
    GenerateShared();
    std::vector<content::CatalogPuzzle> entries;
    int number = 1, token = content::kFirstTokenId;
    for (const PuzzleRecipe& recipe : ShippedPuzzles()) {
        if (std::find(ids.begin(), ids.end(), recipe.id) != ids.end()) {
            entries.push_back(GeneratePuzzle(recipe, number, token));
        }
        // Counted for skipped recipes too, so an entry gets the same number and tokens as in
        // GenerateShipped: puzzle_25_a alone is still number 3 from token 10096.
        ++number;
        token += recipe.pieces;
    }
    return entries;
}

content::CatalogPuzzle ContentGenerator::AddPuzzle(const PuzzleRecipe& recipe) {
    content::Catalog catalog = ReadExistingCatalog().value_or(content::Catalog{});
    // Points into catalog.puzzles, so nothing may be added to that list while this is still
    // needed.
    auto same = std::find_if(catalog.puzzles.begin(), catalog.puzzles.end(),
                             [&](const content::CatalogPuzzle& p) { return p.uuid == recipe.id; });
    int number = 1, token = content::kFirstTokenId;
    for (const auto& p : catalog.puzzles) {
        // One past the highest in use. With just the ten shipped puzzles, 220 pieces in all, a new
        // one gets number 11 and tokens from 10220.
        number = std::max(number, p.number + 1);
        for (const auto& piece : p.pieces)
            token = std::max(token, piece.id + 1);
    }
    if (same != catalog.puzzles.end() && static_cast<int>(same->pieces.size()) == recipe.pieces) {
        number = same->number;  // a remade puzzle keeps its number and token ids
        token = same->pieces.front().id;
    } else if (same != catalog.puzzles.end()) {
        // With another piece count the number stays but the tokens are new: the old range has the
        // wrong length, and the maximum found above already lies past it.
        number = same->number;
    }
    // If this throws, the catalog on disk stays unchanged, because it is written afterwards.
    content::CatalogPuzzle entry = GeneratePuzzle(recipe, number, token);
    if (same != catalog.puzzles.end()) {
        *same = entry;
    } else {
        catalog.puzzles.push_back(entry);
    }
    WriteCatalog(catalog);
    return entry;
}

}  // namespace contentgen
