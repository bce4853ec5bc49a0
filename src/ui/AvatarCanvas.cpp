#include "ui/AvatarCanvas.h"

#include "ui/CanvasActions.h"
#include "ui/MainMenu.h"
#include "ui/Menu.h"
#include "ui/MenuOptions.h"
#include "ui/WorldPanel.h"

#include "player/PlayerTemplates.h"

#include <engine/GameObject.h>

namespace ui {

namespace {
constexpr const char* kRedeemLabel = "Redeem";
}

void AddMenu(engine::GameObject& object) {
    auto& menu = object.AddComponent<Menu>();
    menu.redeemButton.label = kRedeemLabel;
    // The driven panels' components run when their panel is shown, not when they are added.
    object.AddComponent<MenuOptions>().SetEnabled(false);
    object.AddComponent<MainMenu>().SetEnabled(false);
}

CanvasActions* AddCanvas(engine::GameObject& avatar) {
    auto& canvas = avatar.AddComponent<CanvasActions>();
    canvas.canvasActionText.Show();
    canvas.canvasActionNotes.Show();
    canvas.canvasScorePlayer.Show();
    canvas.canvasScoreHighest.Show();
    AddMenu(avatar);
    if (auto* options = avatar.GetComponent<MenuOptions>())
        options->playerSettings.emplace();
    // A headset player's canvas stands in the room, where his pointer reaches it.
    if (avatar.name() == kXrAvatarName)
        AddWorldPanel(avatar, canvas);
    return &canvas;
}

}  // namespace ui
