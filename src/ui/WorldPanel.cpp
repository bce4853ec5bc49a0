/*
 * Builds a headset avatar's panel of three buttons and connects them to the game canvas.
 * AddWorldPanel creates the objects and fills in the pointers; Start then decides whether the
 * panel belongs to the local player and, if so, subscribes to the clicks. From then on Update
 * picks the visible buttons from the pause menu's state, so a click changes the canvas and the
 * panel follows.
 */
#include "ui/WorldPanel.h"

#include "core/PauseRequest.h"
#include "player/Puzzlers.h"
#include "puzzle/PuzzleLayers.h"
#include "ui/CanvasActions.h"

#include <engine/GameObject.h>
#include <engine/Transform.h>
#include <engine/World.h>
#include <physics/BoxCollider.h>
#include <xr/PanelButton.h>

namespace ui {

namespace {

constexpr const char* kUiLayer = "UI";

xr::PanelButton& AddButton(engine::GameObject& panel, const char* label, int row) {
    engine::GameObject& o = panel.world().CreateObject(label);
    o.SetLayer(puzzle::NameToLayer(kUiLayer));
    o.transform().SetParent(&panel.transform(), false);
    // Rows run downwards from the panel's origin: row 2 sits at y = -2 * 1.3 = -2.6.
    o.transform().SetLocalPosition({0, -row * WorldPanel::kButtonSpacing, 0});
    // A volume the pointer's ray meets; it pushes no flying piece.
    auto& collider = o.AddComponent<physics::BoxCollider>();
    collider.SetSize(WorldPanel::kButtonSize);
    collider.SetTrigger(true);
    auto& button = o.AddComponent<xr::PanelButton>();
    button.label = label;
    return button;
}

}  // namespace

WorldPanel& AddWorldPanel(engine::GameObject& avatar, CanvasActions& canvas) {
    engine::GameObject& o = avatar.world().CreateObject("World Panel");
    o.transform().SetParent(&avatar.transform(), false);
    o.transform().SetLocalPosition(WorldPanel::kPosition);
    auto& panel = o.AddComponent<WorldPanel>();
    // Start and Update rely on these pointers, so they must be set before Start runs.
    panel.canvas = &canvas;
    panel.settingsButton = &AddButton(o, "Settings", 0);
    panel.continueButton = &AddButton(o, "Continue", 1);
    panel.exitButton = &AddButton(o, "Exit", 2);
    return panel;
}

void WorldPanel::Start() {
    const Puzzlers* root = nullptr;
    // Climbs from the panel through its parents and stops at the first Puzzlers or at the top.
    for (engine::Transform* t = &transform(); t && !root; t = t->parent())
        root = t->gameObject().GetComponent<Puzzlers>();
    // A panel without a root, of another player or without a canvas is switched off before it
    // subscribes, so live() stays false.
    if (!root || !root->IsLocalPlayer() || !canvas) {
        gameObject().SetActive(false);
        return;
    }
    live_ = true;
    // The click handlers hold this pointer, so the canvas must outlive the subscriptions.
    CanvasActions* c = canvas;
    engine::World* w = &world();
    // The pause menu opens as the settings action opens it: once, whatever was open before.
    subscriptions_.push_back(settingsButton->clicked.Subscribe([w] { PauseRequest::Request(*w); }));
    subscriptions_.push_back(continueButton->clicked.Subscribe([c] { c->ContinueGame(); }));
    subscriptions_.push_back(exitButton->clicked.Subscribe([c] { c->ExitGame(); }));
    // Sets the button visibility at once, so the three buttons do not stand there together until
    // the next update.
    Update();
}

void WorldPanel::Update() {
    if (!canvas)
        return;
    // The continue and exit buttons stand there only with the pause menu, the settings one without it.
    const bool paused = canvas->PauseMenu.shown;
    settingsButton->gameObject().SetActive(!paused);
    continueButton->gameObject().SetActive(paused);
    exitButton->gameObject().SetActive(paused);
}

}  // namespace ui
