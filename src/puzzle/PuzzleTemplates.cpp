#include "puzzle/PuzzleTemplates.h"

#include "puzzle/Puzzle.h"
#include "puzzle/PuzzleAssets.h"
#include "puzzle/PuzzleLayers.h"
#include "puzzle/PuzzlePiece.h"
#include "puzzle/Text3D.h"

#include <engine/AtomicFile.h>
#include <engine/Log.h>
#include <engine/World.h>
#include <net/NetworkObject.h>
#include <net/NetworkTransform.h>
#include <physics/MeshCollider.h>
#include <physics/PhysicsWorld.h>
#include <physics/Rigidbody.h>
#include <render/MeshRenderer.h>

#include <nlohmann/json.hpp>

#include <filesystem>

namespace {

// The board template's values when a puzzle has no template file of its own.
struct BoardLayout {
    std::vector<engine::Vector3> puzzlePositions{
        {0, 0, 0}, {-28, 0, 10}, {28, 0, 10}, {-56, 0, 20}, {56, 0, 20}};
    engine::Vector3 dropPosition{0, -13.5f, 0};
    float selectorWait = Puzzle::kDefaultSelectorWait;
    float popperSpeed = 5, popperSpeedIncrement = 0.1f, popperSpeedMin = 5, popperSpeedMax = 5;
};

engine::Vector3 ReadVector(const nlohmann::json& j) {
    return {j.value("x", 0.0f), j.value("y", 0.0f), j.value("z", 0.0f)};
}

BoardLayout ReadLayout(const std::string& text) {
    BoardLayout l;
    const auto j = nlohmann::json::parse(text);
    if (j.contains("puzzlePositions")) {
        l.puzzlePositions.clear();
        for (const auto& p : j.at("puzzlePositions"))
            l.puzzlePositions.push_back(ReadVector(p));
    }
    if (j.contains("dropPosition"))
        l.dropPosition = ReadVector(j.at("dropPosition"));
    l.selectorWait = j.value("selectorWait", l.selectorWait);
    l.popperSpeed = j.value("popperSpeed", l.popperSpeed);
    l.popperSpeedIncrement = j.value("popperSpeedIncrement", l.popperSpeedIncrement);
    l.popperSpeedMin = j.value("popperSpeedMin", l.popperSpeedMin);
    l.popperSpeedMax = j.value("popperSpeedMax", l.popperSpeedMax);
    return l;
}

// The score stands above the board's top edge, in front of it.
constexpr engine::Vector3 kScoreTextPosition{0, 8.8f, -0.5f};

void BuildBoard(engine::GameObject& o, const BoardLayout& l) {
    o.SetTag(std::string(puzzle::kPuzzleTag));
    o.SetLayer(puzzle::kPuzzleLayer);
    o.AddComponent<net::NetworkObject>();
    auto& board = o.AddComponent<Puzzle>();
    engine::World& w = o.world();
    auto child = [&](const char* name) -> engine::GameObject& {
        engine::GameObject& c = w.CreateObject(name);
        c.transform().SetParent(&o.transform(), false);
        return c;
    };
    board.puzzleShell = &child("PuzzleShell");
    board.peekShell = &child("PeekShell");
    engine::GameObject& drop = child("DropPosition");
    drop.transform().SetLocalPosition(l.dropPosition);
    board.dropPosition = &drop.transform();
    engine::GameObject& score = child("ScoreText");
    score.transform().SetLocalPosition(kScoreTextPosition);
    board.scoreText = &score.AddComponent<Text3D>();
    board.puzzlePositions = l.puzzlePositions;
    board.selectorWait = l.selectorWait;
    board.popperSpeed = l.popperSpeed;
    board.popperSpeedIncrement = l.popperSpeedIncrement;
    board.popperSpeedMin = l.popperSpeedMin;
    board.popperSpeedMax = l.popperSpeedMax;
    board.shellMaterial = std::make_shared<render::Material>("PuzzleShell", "shell");
    board.highlightMaterial = std::make_shared<render::Material>("PuzzleHighlight", "piece");
}

void BuildPiece(engine::GameObject& o) {
    o.SetTag(std::string(puzzle::kPuzzlePieceTag));
    o.SetLayer(puzzle::kPuzzlePieceLayer);
    o.AddComponent<net::NetworkObject>();
    auto& piece = o.AddComponent<PuzzlePiece>();
    // Pieces start in position: the popper only finds placed pieces.
    piece.inPosition = true;
    piece.movable = false;
    auto& renderer = o.AddComponent<render::MeshRenderer>();
    auto material = std::make_shared<render::Material>("PuzzlePiece", "piece");
    material->SetTexture("_puzzleImage", render::Texture{nullptr, std::string(puzzle::kFallbackImage)});
    material->SetFloat("_alpha", 0);
    material->SetFloat("_intensity", 0);
    renderer.SetSharedMaterial(material);
    renderer.SetEnabled(false);
    auto& body = o.AddComponent<physics::Rigidbody>();
    body.SetUseGravity(false);
    body.SetKinematic(true);
    // A piece in flight touches neither shells nor other pieces (the layer rules below), so there is
    // nothing thin for it to pass through: no sweep along its flight.
    body.SetContinuousCollision(false);
    auto& collider = o.AddComponent<physics::MeshCollider>();
    collider.SetConvex(true);
    collider.SetEnabled(false);
    auto& moved = o.AddComponent<net::NetworkTransform>();
    // Held pieces stay within the largest board's limits, a little in front of and behind it.
    constexpr float kExtent = 32;
    moved.SetBounds({{-kExtent, -kExtent, -kExtent}, {kExtent, kExtent, kExtent}});
}

}  // namespace

std::vector<const engine::Template*> RegisterPuzzleTemplates(engine::World& world) {
    // What a moving piece touches: nothing of its board. A shell's trigger marks where its piece goes and
    // nothing listens for pieces entering it. A knocked-out piece flies out on its own arc rather than
    // through the neighbours its outline interlocks with (their overlap made each flight start with a
    // costly push apart, and made where it ended chaotic). Without these, every moving piece, held or in
    // flight, was tested against each piece and shell it passed, every step.
    physics::PhysicsWorld& physics = physics::PhysicsWorld::Of(world);
    physics.IgnoreLayerCollision(puzzle::kPuzzlePieceLayer, puzzle::kPuzzleShellLayer);
    physics.IgnoreLayerCollision(puzzle::kPuzzlePieceLayer, puzzle::kPuzzlePieceLayer);
    std::vector<const engine::Template*> out;
    out.push_back(&world.templates().Register(std::string(puzzle::kPuzzleTemplate),
                                              [](engine::GameObject& o) { BuildBoard(o, BoardLayout{}); }));
    const std::filesystem::path folder = world.Resource(std::string(puzzle::kBoardTemplateFolder));
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (entry.path().extension() != puzzle::kAssetExtension)
            continue;
        const std::string id = entry.path().stem().string();
        if (!puzzle::IsValidAssetId(id))
            continue;
        try {
            auto text = engine::ReadWholeFile(entry.path());
            if (!text)
                continue;
            BoardLayout layout = ReadLayout(*text);
            out.push_back(
                &world.templates().Register(id, [layout](engine::GameObject& o) { BuildBoard(o, layout); }));
        } catch (const std::exception& e) {
            engine::log::Error("board template {} not loaded: {}", id, e.what());
        }
    }
    out.push_back(&world.templates().Register(std::string(puzzle::kPuzzlePieceTemplate), BuildPiece));
    return out;
}
