#pragma once
// The main canvas's menu: mode buttons, wallet buttons, reward-token balance, shop buttons, the game-over
// panel and a one-line notification. The menu scene and each human avatar's main canvas carry one.

#include "core/GameManager.h"
#include "ui/Widgets.h"

#include <engine/Component.h>
#include <engine/Task.h>

#include <optional>
#include <string>

struct PlayerData;

class Menu : public engine::Component {
  public:
    // A signed-in wallet address: "0x" and 40 hex digits.
    static constexpr std::size_t kWalletAddressLength = 42;
    // The notification fades in, stays, then fades out (seconds).
    static constexpr float kNotificationFadeIn = 0.05f;
    static constexpr float kNotificationShown = 5.0f;
    static constexpr float kNotificationFadeOut = 1.5f;

    // The most recently created menu of the current World.
    static Menu* Singleton();

    ui::Panel menuOptions;
    ui::Panel glyxOptions;
    ui::Panel topMenu;
    ui::Panel mainMenu;
    ui::Button signInButton;
    ui::Button signOutButton;
    ui::Button redeemButton;
    ui::Button openTESSRAButton;
    ui::Button closeTESSRAButton;
    ui::Panel puzzleBoxMenu;
    ui::Text notificationText;
    ui::Text GLYXBalanceTxt;
    ui::Text GLYXEnabledText;
    ui::Panel gameOverMenu;
    ui::Button gameOverButton;
    ui::Text gameOverText;
    ui::Text gameOverDescription;

    // Mode buttons: each starts play through the start-up component.
    void PlaySoloNormalMode();
    void PlaySoloTimedMode();
    void PlaySoloJigsawMode();
    void PlaySoloBigBattle();
    void PlayBattle();
    void PlayBigBattle();
    void PlayBattleTimed();
    void PlayBattleJigsaw();

    // Wallet and reward buttons. The back-end client they call comes later: until then they log.
    void SignIn();
    void SignOut();
    void Redeem();
    // Called by the reward flow with the balance in wei as decimal text; nothing for no balance.
    void EnableRedemptionButton(const std::optional<std::string>& balance);

    void OpenShop();
    void CloseShop();
    void QuitGame();

    void ValidateLogin();
    void GameOver(const std::string& canvasText, const std::string& canvasDescription);
    void EnableMainMenu();
    void ShowMainMenu();

    void Awake() override;
    void OnEnable() override;
    void OnDestroy() override;

  private:
    void Play(Korvel::GameManager::Mode mode);
    // Shows the panel and (re-)enables the component that drives it on this object, so it runs its
    // enable step each time the panel appears.
    template <class Driver>
    void ShowDriven(ui::Panel& panel);
    void ShowCursor();
    void SendBalanceQuery(const PlayerData& playerData);
    engine::Task<> ShowNotification(std::string text);
    engine::Task<> FadeText(ui::Text& text, float to, float seconds);
    engine::Task<> OpenShopRoutine();
    engine::Task<> CloseShopRoutine();
};
