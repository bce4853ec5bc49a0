#pragma once
// The main canvas's menu: mode buttons, wallet buttons, reward-token balance, shop buttons, the game-over
// panel and a one-line notification.

#include "ui/Widgets.h"

#include <engine/Component.h>

#include <string>

class Menu : public engine::Component {
  public:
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

    void GameOver(const std::string& canvasText, const std::string& canvasDescription);
    void EnableMainMenu();
    void ShowMainMenu();

    void Awake() override;
    void OnDestroy() override;
};
