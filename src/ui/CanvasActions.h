#pragma once
// The two canvases of a human avatar: the main canvas (menus) and the game canvas (message lines, loading
// bar, settings button, pause menu).

#include "ui/Widgets.h"

#include <engine/Component.h>

class PuzzlerController;

class CanvasActions : public engine::Component {
  public:
    enum class Canvases { MAIN = 0, GAME = 1, MENU = 2 };

    ui::Panel mainCanvas;
    ui::Panel gameCanvas;
    ui::Slider loadingBar;
    ui::Panel PauseMenu;
    ui::Button canvasSettingsButton;
    ui::Text canvasActionText;
    ui::Text canvasActionNotes;
    ui::Text canvasScorePlayer;
    ui::Text canvasScoreHighest;
    PuzzlerController* puzzlerController = nullptr;
    bool wasCursorVisible = false;

    void EnableCanvasActions();
    void ShowCanvas(Canvases canvas);
    void OpenShopMenu();
    void ShowLoadingBar(bool active);
    void UpdateLoadingBar(int progress);
    void OpenPauseMenu();
    void ClosePauseMenu();
    void ContinueGame();
    void ExitGame();
    void PlayAgain();
    void ShowPuzzlePeek();
    void HidePuzzlePeek();
    void SetPuzzlePieceMoveSpeed(float speed);
};
