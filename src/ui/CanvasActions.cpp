/*
 * Turns scene loads, pause requests and button presses into canvas visibility, camera layers and
 * the shared game state. Start attaches the camera mask that peeking and pausing edit, and each
 * finished network scene load picks a canvas through ShowCanvas. OpenPauseMenu and ClosePauseMenu
 * are a pair: the first saves the cursor's visibility and hides the board layers, the second
 * restores both. ContinueGame adds saving the speed and returning to Playing. Leaving and playing
 * again run as routines that branch on IsRemoteClient.
 */
#include "ui/CanvasActions.h"

#include "core/Cursor.h"
#include "core/GameManager.h"
#include "core/SetupUI.h"
#include "player/PuzzlerController.h"
#include "server/LevelManager.h"
#include "ui/ControllerSpeed.h"
#include "ui/Menu.h"
#include "ui/SceneFader.h"

#include <engine/GameObject.h>
#include <engine/Log.h>
#include <engine/World.h>
#include <net/NetworkManager.h>
#include <net/NetworkSceneManager.h>
#include <render/Camera.h>

#include <algorithm>
#include <exception>

namespace {

using GameStates = Korvel::GameManager::GameStates;
using Korvel::GameManager;

constexpr const char* kSceneMenu = "Menu";
constexpr const char* kSpeedPreference = "speed";

// The layers that make up the board, hidden behind the pause menu.
constexpr const char* kBoardLayers[] = {ui::kLayerPuzzle, ui::kLayerPuzzlePiece, ui::kLayerPuzzleShell,
                                        ui::kLayerMovable};

const std::string& ActiveScene(engine::World& world) {
    return world.scenes().activeScene().name();
}

// Without a level manager the request is dropped and the lock mode stays as it was.
void AskCursorLock(Korvel::CursorLockMode mode) {
    if (auto* levels = LevelManager::SharedInstance())
        levels->SetCursorLock(mode);
}

}  // namespace

void CanvasActions::Awake() {
    puzzlerController = gameObject().GetComponent<PuzzlerController>();
}

void CanvasActions::Start() {
    // The avatar's camera (the controller's, under the same avatar) is the one the mask edits from now on;
    // the controller's peek toggles it too.
    mainCamera.Attach(gameObject().GetComponentInChildren<render::Camera>(true));
    if (puzzlerController) {
        // The controller only reports layer switches; the mask itself is edited here. The
        // subscription sits in a member because the callback has to outlive Start.
        cullingLayers_ =
            puzzlerController->cullingLayerChanged.Subscribe([this](const std::string& layer, bool on) {
                if (on)
                    mainCamera.Add(layer);
                else
                    mainCamera.Remove(layer);
            });
    }
    // Covers the scene that is already active now; later loads arrive through the scene event.
    EnableCanvasActions();
}

void CanvasActions::OnNetworkSpawn() {
    auto* manager = networkManager();
    if (!manager)
        return;
    sceneEvents_ = manager->SceneManager().OnSceneEvent.Subscribe([this](const net::SceneEvent& e) {
        if (e.type != net::SceneEventType::LoadComplete)
            return;
        ShowCanvas(e.sceneName == kSceneMenu ? Canvases::MAIN : Canvases::GAME);
    });
}

void CanvasActions::OnNetworkDespawn() {
    // The callback captures this component, so it is dropped when the avatar leaves the network.
    sceneEvents_.Reset();
}

void CanvasActions::EnableCanvasActions() {
    const std::string& scene = ActiveScene(world());
    if (scene == kSceneMenu) {
        ShowCanvas(Canvases::MAIN);
        return;
    }
    // In scenes other than these two the canvases stay as they are.
    if (scene != "Host" && scene != "Server")
        return;
    const bool agent = puzzlerController && puzzlerController->isAgent;
    auto* manager = net::NetworkManager::Of(world());
    // An agent's avatar, or a process without the client role, gets no game canvas from here.
    if (agent || !manager || !manager->IsClient())
        return;
    ShowCanvas(Canvases::GAME);
    SetupUI* setup = SetupUI::Singleton();
    if (setup && setup->inputDeviceType == GameManager::InputDeviceType::Mobile)
        canvasSettingsButton.Show();
}

void CanvasActions::ShowCanvas(Canvases canvas) {
    // One canvas is active after each call. MENU counts as the game canvas, because the pause menu
    // is drawn with that one.
    mainCanvas.SetActive(canvas == Canvases::MAIN);
    gameCanvas.SetActive(canvas != Canvases::MAIN);
}

Menu* CanvasActions::menu() {
    if (Menu* own = gameObject().GetComponent<Menu>())
        return own;
    return Menu::Singleton();
}

void CanvasActions::OpenShopMenu() {
    mainCanvas.Show();
    if (Menu* m = menu())
        m->puzzleBoxMenu.Show();
}

void CanvasActions::ShowLoadingBar(bool active) {
    loadingBar.SetActive(active);
}

void CanvasActions::UpdateLoadingBar(int progress) {
    loadingBar.value = std::clamp(static_cast<float>(progress) / kLoadingBarFull, 0.0f, 1.0f);
}

void CanvasActions::OpenPauseMenu() {
    auto* manager = net::NetworkManager::Of(world());
    // Time stops only on the host; a plain client's time scale is left alone.
    if (manager && manager->IsHost())
        world().time().timeScale = 0;
    // A peek in progress ends here: its release would come while paused, which the controller ignores,
    // and the held piece would stay unmovable behind the menu.
    if (puzzlerController && puzzlerController->peakEnabled) {
        puzzlerController->peakEnabled = false;
        mainCamera.Remove(ui::kLayerPuzzlePeek);
    }
    auto& cursor = Korvel::Cursor();
    // Saved before the lock request and the forced visibility below. Read any later, it would be
    // true each time, and a hidden cursor could not be restored.
    wasCursorVisible = cursor.visible;
    AskCursorLock(Korvel::CursorLockMode::Confined);
    // The menu is worked with the pointer, whatever the cursor-lock setting makes of the confinement.
    cursor.visible = true;
    GameManager::gameState() = GameStates::Paused;
    // The menu scene has the main canvas up, which would keep the pause menu out of sight;
    // ContinueGame switches back to MAIN.
    if (ActiveScene(world()) == kSceneMenu)
        ShowCanvas(Canvases::MENU);
    for (const char* layer : kBoardLayers)
        mainCamera.Remove(layer);
    canvasActionText.Hide();
    canvasActionNotes.Hide();
    ui::CurrentEventSystem().currentSelected = nullptr;
    PauseMenu.Show();
}

void CanvasActions::ClosePauseMenu() {
    auto* manager = net::NetworkManager::Of(world());
    // A host counts as a client too, so the time it stopped on opening runs again here.
    if (manager && manager->IsClient())
        world().time().timeScale = 1;
    Korvel::Cursor().visible = wasCursorVisible;
    AskCursorLock(Korvel::CursorLockMode::Locked);
    for (const char* layer : kBoardLayers)
        mainCamera.Add(layer);
    // Not one of the board layers hidden on opening, so the loop above does not cover it.
    mainCamera.Add(ui::kLayerPuzzleBoxContainer);
    PauseMenu.Hide();
    canvasActionText.Show();
    canvasActionNotes.Show();
}

void CanvasActions::ContinueGame() {
    if (puzzlerController) {
        auto& prefs = world().prefs();
        const float current = ui::ControllerSpeed(*puzzlerController);
        // The preferences are written and saved only when the speed differs from the stored one.
        if (prefs.GetFloat(kSpeedPreference) != current) {
            prefs.SetFloat(kSpeedPreference, current);
            prefs.Save();
        }
    }
    ClosePauseMenu();
    // ClosePauseMenu leaves the game state alone, and leaving a match uses it too, so a real
    // resume has to set Playing itself.
    GameManager::gameState() = GameStates::Playing;
    if (ActiveScene(world()) == kSceneMenu)
        ShowCanvas(Canvases::MAIN);
}

bool CanvasActions::IsRemoteClient() const {
    auto* manager = net::NetworkManager::Of(world());
    return manager && manager->IsConnectedClient() && !manager->IsServer();
}

void CanvasActions::LeaveServer() {
    if (SetupUI* setup = SetupUI::Singleton()) {
        setup->network().Shutdown(false);
    } else if (auto* manager = net::NetworkManager::Of(world())) {
        manager->Shutdown(false);
    }
}

void CanvasActions::ExitGame() {
    StartRoutine(ExitGameRoutine());
}

engine::Task<> CanvasActions::ExitGameRoutine() {
    try {
        ClosePauseMenu();
        // ClosePauseMenu restores the time scale only for a client; this also covers a process
        // without that role.
        world().time().timeScale = 1;
        if (!IsRemoteClient()) {
            LevelManager* levels = LevelManager::SharedInstance();
            if (!levels) {
                engine::log::Error("ExitGame: no level manager in this scene");
                co_return;
            }
            // The avatar's network object id leads to the pooled objects it owns, and the first of
            // them names the match to end.
            const ObjectId id{NetworkObjectId()};
            const auto owned = levels->pooledObjects().ByOwner(id);
            const PooledObject* found = owned.empty() ? nullptr : owned.front();
            if (!found) {
                engine::log::Error("ExitGame: no pooled object is owned by {}", id.value());
                co_return;
            }
            // The match's end outlives this avatar, so it runs on the level manager.
            levels->StartRoutine(levels->ExitGame(found->matchId));
            co_return;
        }
    } catch (const std::exception& e) {
        engine::log::Error("ExitGame: {}", e.what());
        co_return;
    }
    // Only a remote client gets this far; the branch above returns on each of its paths.
    auto fade = SceneFader::Fade(true);
    co_await fade;
    LeaveServer();
    co_await engine::Wait(kLeaveWait);
}

void CanvasActions::PlayAgain() {
    StartRoutine(PlayAgainRoutine());
}

engine::Task<> CanvasActions::PlayAgainRoutine() {
    // This path does not go through ClosePauseMenu, so a time scale of 0 left by a host's pause
    // has to be undone here.
    world().time().timeScale = 1;
    auto fade = SceneFader::Fade(true);
    co_await fade;
    if (!IsRemoteClient()) {
        if (SetupUI* setup = SetupUI::Singleton()) {
            setup->LoadScene(SceneToLoad::Menu);
        } else {
            engine::log::Error("PlayAgain: no start-up component");
        }
        co_return;
    }
    auto again = SceneFader::Fade(true);
    co_await again;
    LeaveServer();
    co_await engine::Wait(kLeaveWait);
}

void CanvasActions::ShowPuzzlePeek() {
    mainCamera.Add(ui::kLayerPuzzlePeek);
    // The peek and movable layers are swapped as a pair, and HidePuzzlePeek swaps them back;
    // changing one alone would leave the view mixed.
    mainCamera.Remove(ui::kLayerMovable);
    GameManager::gameState() = GameStates::Peeking;
}

void CanvasActions::HidePuzzlePeek() {
    mainCamera.Add(ui::kLayerMovable);
    mainCamera.Remove(ui::kLayerPuzzlePeek);
    GameManager::gameState() = GameStates::Playing;
}

void CanvasActions::SetPuzzlePieceMoveSpeed(float speed) {
    // A slider value of 0.5 becomes a speed of 5.
    if (puzzlerController)
        ui::SetControllerSpeed(*puzzlerController, speed * kSpeedSliderScale);
}
