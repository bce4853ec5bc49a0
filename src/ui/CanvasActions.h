#pragma once
// The two canvases of a human avatar: the main canvas (menus) and the game canvas (message lines, loading
// bar, settings button, pause menu). It switches between them as scenes load, opens and closes the pause
// menu, leaves a match or plays again, shows the peek view and sets the player's movement speed.

#include "ui/CameraMask.h"
#include "ui/Widgets.h"

#include <engine/Event.h>
#include <engine/Task.h>
#include <net/NetworkComponent.h>

class Menu;
class PuzzlerController;

class CanvasActions : public net::NetworkComponent {
  public:
    enum class Canvases { MAIN = 0, GAME = 1, MENU = 2 };

    // The loading progress at which the bar is full.
    static constexpr float kLoadingBarFull = 0.9f;
    // The options slider shows the speed divided by this.
    static constexpr float kSpeedSliderScale = 10.0f;
    // What a client waits after shutting the network down before its disconnect handling takes over.
    static constexpr float kLeaveWait = 3.0f;  // seconds

    ui::Panel mainCanvas;
    ui::Panel gameCanvas;
    ui::Slider loadingBar;
    ui::Panel PauseMenu;
    ui::Button canvasSettingsButton;
    ui::Text canvasActionText;
    ui::Text canvasActionNotes;
    ui::Text canvasScorePlayer;
    ui::Text canvasScoreHighest;
    // The avatar's camera by its culling mask, attached at start.
    ui::CameraMask mainCamera;
    PuzzlerController* puzzlerController = nullptr;
    bool wasCursorVisible = false;

    void EnableCanvasActions();
    void ShowCanvas(Canvases canvas);
    void OpenShopMenu();
    // The menu of this canvas's main canvas (every avatar of a client has one, so the shared menu may
    // be another player's), else the shared menu.
    Menu* menu();
    void ShowLoadingBar(bool active);
    void UpdateLoadingBar(int progress);
    void OpenPauseMenu();
    void ClosePauseMenu();
    void ContinueGame();
    // Both run as routines of this component; failures are logged and end the operation.
    void ExitGame();
    void PlayAgain();
    void ShowPuzzlePeek();
    void HidePuzzlePeek();
    void SetPuzzlePieceMoveSpeed(float speed);

    void Awake() override;
    void Start() override;
    void OnNetworkSpawn() override;
    void OnNetworkDespawn() override;

  private:
    engine::Task<> ExitGameRoutine();
    engine::Task<> PlayAgainRoutine();
    // Neither a server nor a host, and connected.
    bool IsRemoteClient() const;
    void LeaveServer();

    engine::Subscription sceneEvents_;
    engine::Subscription cullingLayers_;
};
