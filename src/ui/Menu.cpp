/*
 * Runs the main canvas's menu by setting the state of its panels, buttons and texts. A menu
 * registers itself in World-local storage as it wakes, which is how other classes reach it.
 * Enabling picks the layout from the active scene; showing the main panel re-enables MainMenu,
 * whose enable step calls back into ValidateLogin to set the wallet buttons. The mode buttons meet
 * in Play, which hands the start to SetupUI, while fades and notifications run as coroutines.
 */
#include "ui/Menu.h"

#include "backend/PlayerData.h"
#include "core/Cursor.h"
#include "core/SetupUI.h"
#include "ui/MainMenu.h"
#include "ui/MenuOptions.h"
#include "ui/SceneFader.h"

#include <engine/GameObject.h>
#include <engine/Log.h>
#include <engine/World.h>

#include <algorithm>
#include <exception>

namespace {

using Mode = Korvel::GameManager::Mode;

constexpr const char* kGlyxSuffix = " $GLYX";
constexpr const char* kNoBalance = "0 $GLYX";
constexpr const char* kRedeemLabel = "Redeem";

struct MenuInstance {
    Menu* menu = nullptr;
};

}  // namespace

Menu* Menu::Singleton() {
    return engine::World::Current().Local<MenuInstance>().menu;
}

void Menu::Awake() {
    // A later menu simply takes the slot over from an earlier one.
    world().Local<MenuInstance>().menu = this;
}

void Menu::OnDestroy() {
    auto& instance = world().Local<MenuInstance>();
    // If a newer menu has taken the slot, destroying this one must leave that registration alone.
    if (instance.menu == this)
        instance.menu = nullptr;
}

void Menu::OnEnable() {
    const std::string& scene = world().scenes().activeScene().name();
    if (scene == "Menu") {
        ShowMainMenu();
        SetupUI* setup = SetupUI::Singleton();
        if (setup && !setup->notificationText.empty())
            StartRoutine(ShowNotification(setup->notificationText));
        openTESSRAButton.Show();
    } else if (scene == "Shop") {
        // Called directly here, since this branch does not show the main panel, whose MainMenu
        // component would otherwise trigger the check.
        ValidateLogin();
        closeTESSRAButton.Show();
    }
}

// Takes the text by value: the coroutine outlives the call, and the SetupUI string it came from
// can change while it waits.
engine::Task<> Menu::ShowNotification(std::string text) {
    notificationText.alpha = 0;
    notificationText.Show();
    auto in = FadeText(notificationText, 1, kNotificationFadeIn);
    co_await in;
    notificationText.text = text;
    co_await engine::Wait(kNotificationShown);
    auto out = FadeText(notificationText, 0, kNotificationFadeOut);
    co_await out;
    notificationText.Hide();
    // Cleared once shown, so the next visit of the menu does not show it again.
    if (SetupUI* setup = SetupUI::Singleton())
        setup->notificationText.clear();
}

// Moves alpha linearly from its present value to the target by elapsed time, not by frame count.
// Fading from 1 to 0 over 1.5 s, for example, gives t = 0.5 and alpha 0.5 after 0.75 s. The text
// is held by reference across frames, so it must outlive the task.
engine::Task<> Menu::FadeText(ui::Text& text, float to, float seconds) {
    const float from = text.alpha;
    const double start = world().time().time;
    while (true) {
        const float t = static_cast<float>((world().time().time - start) / seconds);
        if (t >= 1)
            break;
        text.alpha = from + (to - from) * t;
        co_await engine::NextFrame();
    }
    // The loop leaves without writing once t reaches 1, so this puts alpha exactly on the target.
    text.alpha = to;
}

void Menu::Play(Mode mode) {
    SetupUI* setup = SetupUI::Singleton();
    if (!setup) {
        engine::log::Error("Menu: no start-up component to start mode {}", static_cast<int>(mode));
        return;
    }
    // The start-up component outlives this menu (the local player's avatar leaves on the way online).
    setup->StartRoutine(setup->InitializeGameMode(mode));
}

void Menu::PlaySoloNormalMode() {
    Play(Mode::NORMAL);
}
void Menu::PlaySoloTimedMode() {
    Play(Mode::TIMED);
}
void Menu::PlaySoloJigsawMode() {
    Play(Mode::JIGSAW);
}
// Starts BIG_BATTLE_HOST, whereas PlayBigBattle starts BIG_BATTLE.
void Menu::PlaySoloBigBattle() {
    Play(Mode::BIG_BATTLE_HOST);
}
void Menu::PlayBattle() {
    Play(Mode::BATTLE);
}
void Menu::PlayBigBattle() {
    Play(Mode::BIG_BATTLE);
}
void Menu::PlayBattleTimed() {
    Play(Mode::BATTLE_TIMED);
}
void Menu::PlayBattleJigsaw() {
    Play(Mode::BATTLE_JIGSAW);
}

void Menu::SignIn() {
    engine::log::Warn("SignIn: the wallet sign-in needs the back-end client");
    ValidateLogin();
}

void Menu::SignOut() {
    engine::log::Warn("SignOut: the wallet sign-out needs the back-end client");
    ValidateLogin();
}

void Menu::Redeem() {
    engine::log::Warn("Redeem: redemption needs the back-end client");
}

void Menu::EnableRedemptionButton(const std::optional<std::string>& balance) {
    if (!balance)
        return;
    engine::log::Warn("EnableRedemptionButton: the balance conversion needs the back-end client");
}

void Menu::SendBalanceQuery(const PlayerData&) {
    engine::log::Warn("ValidateLogin: the balance query needs the back-end client");
}

void Menu::OpenShop() {
    StartRoutine(OpenShopRoutine());
}

engine::Task<> Menu::OpenShopRoutine() {
    auto fade = SceneFader::Fade(true);
    // The shopper starts only when the fade task completes, 2 s after the call, by which time the
    // 1 s overlay has had time to turn black.
    co_await fade;
    if (SetupUI* setup = SetupUI::Singleton())
        setup->StartShopper();
}

void Menu::CloseShop() {
    StartRoutine(CloseShopRoutine());
}

engine::Task<> Menu::CloseShopRoutine() {
    auto fade = SceneFader::Fade(true);
    co_await fade;
    engine::log::Warn("CloseShop: leaving the shop needs the back-end client");
}

void Menu::QuitGame() {
    world().Quit();
}

// Derives the wallet controls from the stored player data. Without SetupUI, or when reading the
// data throws, the controls stay as they were; with GLYX disabled only the enabled text is hidden.
void Menu::ValidateLogin() {
    SetupUI* setup = SetupUI::Singleton();
    if (!setup)
        return;
    if (!setup->enableGLYX) {
        GLYXEnabledText.Hide();
        return;
    }
    PlayerData playerData;
    try {
        playerData = setup->GetPlayerData();
    } catch (const std::exception& e) {
        engine::log::Error("ValidateLogin: the player data cannot be read: {}", e.what());
        return;
    }
    setup->address = playerData.address;
    // A 42-character address selects the signed-in layout; an empty or otherwise sized one falls
    // through to the signed-out layout, which also resets the balance and the redeem label.
    if (setup->address.size() == kWalletAddressLength) {
        signInButton.Hide();
        signOutButton.Show();
        GLYXEnabledText.Show();
        SendBalanceQuery(playerData);
        return;
    }
    GLYXBalanceTxt.text = kNoBalance;
    redeemButton.label = kRedeemLabel;
    signInButton.Show();
    signOutButton.Hide();
    redeemButton.Hide();
    glyxOptions.Hide();
    GLYXEnabledText.Hide();
}

void Menu::ShowCursor() {
    SetupUI* setup = SetupUI::Singleton();
    auto& cursor = Korvel::Cursor();
    // Without cursorLock the lock state is left as it is, and only the visibility changes.
    if (setup && setup->cursorLock)
        cursor.lockState = Korvel::CursorLockMode::Confined;
    cursor.visible = true;
}

// Toggling the driver off and on forces its OnEnable even if it stayed enabled while the panel was
// hidden. A panel that was already shown with an enabled driver is left alone, so repeated calls
// do not run the enable step again. With no driver on this object, the panel is merely shown.
template <class Driver>
void Menu::ShowDriven(ui::Panel& panel) {
    const bool wasShown = panel.shown;
    panel.Show();
    Driver* driver = gameObject().GetComponent<Driver>();
    if (!driver || (wasShown && driver->enabled()))
        return;
    driver->SetEnabled(false);
    driver->SetEnabled(true);
}

void Menu::GameOver(const std::string& canvasText, const std::string& canvasDescription) {
    ShowCursor();
    gameOverText.text = canvasText;
    gameOverDescription.text = canvasDescription;
    gameOverMenu.Show();
    ShowDriven<MenuOptions>(menuOptions);
}

// Goes back from the game-over panel to the mode buttons. Unlike ShowMainMenu it hides that panel
// and does not touch the cursor.
void Menu::EnableMainMenu() {
    gameOverMenu.Hide();
    topMenu.Show();
    ShowDriven<MenuOptions>(menuOptions);
    ShowDriven<MainMenu>(mainMenu);
}

void Menu::ShowMainMenu() {
    ShowCursor();
    ShowDriven<MenuOptions>(menuOptions);
    topMenu.Show();
    ShowDriven<MainMenu>(mainMenu);
}
