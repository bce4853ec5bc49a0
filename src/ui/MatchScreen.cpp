/*
 * Turns a World's match events into changes on the local player's canvas and menu.
 * InstallMatchScreen keeps the subscriptions in World-local storage, and each handler looks the
 * canvas up again when its event fires, so players may spawn or leave between events. The lookup
 * runs from the network manager to the local player's root and on to the canvas below its avatar.
 * Each handler copes with a null canvas in its own way: it logs, falls back to the registered menu
 * or does nothing.
 */
#include "ui/MatchScreen.h"

#include "core/PauseRequest.h"
#include "player/Puzzlers.h"
#include "puzzle/MatchEvents.h"
#include "ui/CanvasActions.h"
#include "ui/Menu.h"

#include <engine/GameObject.h>
#include <engine/Log.h>
#include <net/NetworkManager.h>
#include <net/NetworkObject.h>

namespace ui {

namespace {

// Held in World-local storage so that the handlers stay subscribed after InstallMatchScreen
// returns.
struct Subscriptions {
    engine::Subscription gameOver, leave, message, shop, settings;
};

void ShowGameOver(engine::World& world, const std::string& text, const std::string& description) {
    CanvasActions* canvas = LocalCanvas(world);
    // A canvas answers with its own menu, even a null one, which ends in the error below; the
    // registered menu is used only when there is no canvas.
    Menu* menu = canvas ? canvas->menu() : Menu::Singleton();
    if (canvas) {
        canvas->gameCanvas.Hide();
        canvas->mainCanvas.Show();
    }
    if (menu)
        menu->GameOver(text, description);
    else
        engine::log::Error("LoadGameOverMenu: no menu to show \"{}\"", text);
}

void LeaveGame(engine::World& world) {
    if (CanvasActions* canvas = LocalCanvas(world))
        canvas->ExitGame();
    else
        engine::log::Error("LoadGameOverMenu: no canvas to leave the game through");
}

void ShowCanvasMessage(engine::World& world, const std::string& message, CanvasMessageType type) {
    CanvasActions* canvas = LocalCanvas(world);
    if (!canvas)
        return;
    // NOTES has its own line; any other type goes to the action text.
    ui::Text& line = type == CanvasMessageType::NOTES ? canvas->canvasActionNotes : canvas->canvasActionText;
    line.text = message;
    line.Show();
}

void ShowShopMenu(engine::World& world) {
    if (CanvasActions* canvas = LocalCanvas(world))
        canvas->mainCanvas.Show();
    // Looked up apart from the canvas, so the shop controls also appear when there is no local
    // player.
    if (Menu* menu = Menu::Singleton()) {
        menu->redeemButton.Show();
        menu->puzzleBoxMenu.Show();
        menu->topMenu.Show();
        menu->glyxOptions.Show();
    }
}

}  // namespace

void InstallMatchScreen(engine::World& world) {
    Subscriptions& s = world.Local<Subscriptions>();
    MatchEvents& events = MatchEvents::Of(world);
    // The handlers keep this pointer, so the World must outlive their subscriptions.
    engine::World* w = &world;
    s.gameOver = events.gameOver.Subscribe([w](const std::string& text, const std::string& description) {
        ShowGameOver(*w, text, description);
    });
    s.leave = events.leaveGame.Subscribe([w] { LeaveGame(*w); });
    s.message = events.canvasMessage.Subscribe(
        [w](const std::string& message, CanvasMessageType type) { ShowCanvasMessage(*w, message, type); });
    s.shop = events.shopMenu.Subscribe([w] { ShowShopMenu(*w); });
    s.settings = events.settingsButton.Subscribe([w] {
        if (CanvasActions* canvas = LocalCanvas(*w))
            canvas->canvasSettingsButton.Show();
    });
    world.Local<PauseRequest>().open = [w] {
        CanvasActions* canvas = LocalCanvas(*w);
        // A request while the pause menu is already shown does nothing, so it is not opened twice.
        if (canvas && !canvas->PauseMenu.shown)
            canvas->OpenPauseMenu();
    };
}

CanvasActions* LocalCanvas(engine::World& world) {
    net::NetworkManager* manager = net::NetworkManager::Of(world);
    if (!manager || !manager->IsClient())
        return nullptr;
    net::NetworkObject* player = manager->LocalPlayerObject();
    Puzzlers* root = player ? player->gameObject().GetComponent<Puzzlers>() : nullptr;
    return root ? CanvasOf(*root) : nullptr;
}

CanvasActions* CanvasOf(const Puzzlers& root) {
    // The given root only leads to the network manager. The canvas comes from the local player's
    // root, so passing another player's root yields the same canvas.
    net::NetworkManager* manager = root.networkManager();
    net::NetworkObject* local = manager ? manager->LocalPlayerObject() : nullptr;
    Puzzlers* localRoot = local ? local->gameObject().GetComponent<Puzzlers>() : nullptr;
    if (!localRoot)
        return nullptr;
    engine::GameObject* avatar = localRoot->playerObject();
    // Before the root has an avatar, its own object is searched instead.
    engine::GameObject& holder = avatar ? *avatar : localRoot->gameObject();
    return holder.GetComponentInChildren<CanvasActions>(true);
}

}  // namespace ui
