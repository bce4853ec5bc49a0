#include "ui/GameWindow.h"

#include "ui/CanvasActions.h"
#include "ui/ControllerSpeed.h"
#include "ui/MatchScreen.h"
#include "ui/Menu.h"
#include "ui/SceneFader.h"
#include "ui/SettingsPanel.h"

#include <net/NetworkManager.h>
#include <net/NetworkObject.h>
#include <render/Camera.h>
#include <render/gpu/Renderer.h>
#include <window/Window.h>

#include <imgui.h>

#include <algorithm>
#include <iterator>
#include <string>

namespace ui {
namespace {

constexpr engine::Color kNoCameraColor{0.05f, 0.05f, 0.07f, 1};
constexpr float kButtonWidth = 260;
constexpr float kMargin = 16;
constexpr ImGuiWindowFlags kOverlayFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                           ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                                           ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                                           ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoInputs;
constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove;

bool Button(const char* label) {
    return ImGui::Button(label, ImVec2(kButtonWidth, 0));
}

// The panel that last had ImGui's focus, so that a selection cleared by game code is noticed.
struct FocusMirror {
    const Panel* lastSelected = nullptr;
};

// A window centred on the screen for a panel of the state. The panel ImGui focuses (keyboard, gamepad or
// pointer) becomes the event system's selection.
bool BeginCentred(const char* title, const Panel& panel, bool* open = nullptr) {
    const ImGuiViewport* v = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(v->WorkPos.x + v->WorkSize.x * 0.5f, v->WorkPos.y + v->WorkSize.y * 0.5f),
                            ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    const bool shown = ImGui::Begin(title, open, kPanelFlags);
    if (ImGui::IsWindowFocused())
        CurrentEventSystem().currentSelected = &panel;
    return shown;
}

// Game code clears the selection (the pause menu does on opening): ImGui lets go of its focus too.
void MirrorSelection(engine::World& world) {
    FocusMirror& mirror = world.Local<FocusMirror>();
    const Panel* selected = CurrentEventSystem().currentSelected;
    if (!selected && mirror.lastSelected)
        ImGui::SetWindowFocus(nullptr);
    mirror.lastSelected = selected;
}

void TextLine(const char* id, const Text& text, float y) {
    if (!text.shown || text.text.empty())
        return;
    const ImGuiViewport* v = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(v->WorkPos.x + v->WorkSize.x * 0.5f, v->WorkPos.y + y), ImGuiCond_Always,
                            ImVec2(0.5f, 0));
    ImGui::SetNextWindowBgAlpha(0);
    if (ImGui::Begin(id, nullptr, kOverlayFlags)) {
        ImGui::PushStyleVar(ImGuiStyleVar_Alpha, std::clamp(text.alpha, 0.0f, 1.0f));
        ImGui::TextUnformatted(text.text.c_str());
        ImGui::PopStyleVar();
    }
    ImGui::End();
}

void DrawSettings(engine::World& world) {
    SettingsPanel& settings = SettingsPanel::Current();
    if (!settings.panel.shown)
        return;
    bool open = true;
    if (BeginCentred("Settings", settings.panel, &open)) {
        window::WindowSettings w = SettingsPanel::Window(world);
        bool fullscreen = w.fullscreen, vsync = w.vsync;
        if (ImGui::Checkbox("Fullscreen (F11)", &fullscreen))
            SettingsPanel::SetFullscreen(world, fullscreen);
        if (ImGui::Checkbox("Vsync", &vsync))
            SettingsPanel::SetVsync(world, vsync);
        ImGui::TextUnformatted("Frame cap");
        for (int cap : window::kFrameCaps) {
            ImGui::SameLine();
            const std::string label = cap > 0 ? std::to_string(cap) : std::string("none");
            if (ImGui::RadioButton(label.c_str(), w.frameCap == cap))
                SettingsPanel::SetFrameCap(world, cap);
        }
        window::VolumeSettings v = SettingsPanel::Volumes(world);
        bool changed = ImGui::SliderFloat("Master", &v.master, 0, 1, "%.2f");
        changed |= ImGui::SliderFloat("Music", &v.music, 0, 1, "%.2f");
        changed |= ImGui::SliderFloat("Effects", &v.effects, 0, 1, "%.2f");
        if (changed)
            SettingsPanel::SetVolumes(world, v);
        if (Button("Close"))
            open = false;
    }
    ImGui::End();
    if (!open)
        settings.panel.Hide();
}

void DrawPauseMenu(CanvasActions& canvas) {
    if (!canvas.PauseMenu.shown)
        return;
    if (BeginCentred("Paused", canvas.PauseMenu)) {
        if (Button("Continue"))
            canvas.ContinueGame();
        if (Button("Peek at the picture"))
            canvas.ShowPuzzlePeek();
        if (canvas.puzzlerController) {
            float slider = ControllerSpeed(*canvas.puzzlerController) / CanvasActions::kSpeedSliderScale;
            if (ImGui::SliderFloat("Speed", &slider, 0.1f, 2.0f, "%.1f"))
                canvas.SetPuzzlePieceMoveSpeed(slider);
        }
        if (Button("Settings"))
            SettingsPanel::Current().panel.Show();
        if (Button("Play again"))
            canvas.PlayAgain();
        if (Button("Leave the match"))
            canvas.ExitGame();
    }
    ImGui::End();
}

void DrawGameCanvas(CanvasActions& canvas) {
    if (!canvas.gameCanvas.shown)
        return;
    TextLine("##action", canvas.canvasActionText, kMargin);
    TextLine("##notes", canvas.canvasActionNotes, kMargin + 2 * ImGui::GetTextLineHeightWithSpacing());
    if (canvas.loadingBar.shown) {
        const ImGuiViewport* v = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(
            ImVec2(v->WorkPos.x + v->WorkSize.x * 0.5f, v->WorkPos.y + v->WorkSize.y - 3 * kMargin),
            ImGuiCond_Always, ImVec2(0.5f, 0.5f));
        if (ImGui::Begin("##loading", nullptr, kOverlayFlags))
            ImGui::ProgressBar(canvas.loadingBar.value, ImVec2(v->WorkSize.x * 0.5f, 0));
        ImGui::End();
    }
    if (canvas.canvasSettingsButton.shown) {
        const ImGuiViewport* v = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(ImVec2(v->WorkPos.x + v->WorkSize.x - kMargin, v->WorkPos.y + kMargin),
                                ImGuiCond_Always, ImVec2(1, 0));
        if (ImGui::Begin("##settingsButton", nullptr,
                         ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                             ImGuiWindowFlags_NoSavedSettings)) {
            if (ImGui::Button("Settings"))
                canvas.OpenPauseMenu();
        }
        ImGui::End();
    }
    DrawPauseMenu(canvas);
}

void DrawMenu(Menu& menu) {
    TextLine("##notification", menu.notificationText, kMargin);
    if (menu.gameOverMenu.shown) {
        if (BeginCentred("Game over", menu.gameOverMenu)) {
            ImGui::TextUnformatted(menu.gameOverText.text.c_str());
            ImGui::TextWrapped("%s", menu.gameOverDescription.text.c_str());
            if (menu.gameOverButton.shown && Button("Back to the menu"))
                menu.ShowMainMenu();
        }
        ImGui::End();
        return;
    }
    if (!menu.mainMenu.shown && !menu.topMenu.shown)
        return;
    if (BeginCentred("Puzzler", menu.mainMenu)) {
        ImGui::TextUnformatted("Solo");
        if (Button("Normal"))
            menu.PlaySoloNormalMode();
        if (Button("Timed"))
            menu.PlaySoloTimedMode();
        if (Button("Jigsaw"))
            menu.PlaySoloJigsawMode();
        if (Button("Big battle"))
            menu.PlaySoloBigBattle();
        ImGui::Separator();
        ImGui::TextUnformatted("Online");
        if (Button("Battle"))
            menu.PlayBattle();
        if (Button("Big battle##online"))
            menu.PlayBigBattle();
        if (Button("Timed battle"))
            menu.PlayBattleTimed();
        if (Button("Jigsaw battle"))
            menu.PlayBattleJigsaw();
        ImGui::Separator();
        if (menu.signInButton.shown && Button("Sign in"))
            menu.SignIn();
        if (menu.signOutButton.shown && Button("Sign out"))
            menu.SignOut();
        if (menu.GLYXBalanceTxt.shown && !menu.GLYXBalanceTxt.text.empty())
            ImGui::TextUnformatted(menu.GLYXBalanceTxt.text.c_str());
        if (menu.redeemButton.shown && menu.redeemButton.interactable && Button("Redeem"))
            menu.Redeem();
        if (menu.openTESSRAButton.shown && Button("Shop"))
            menu.OpenShop();
        if (menu.closeTESSRAButton.shown && Button("Close the shop"))
            menu.CloseShop();
        if (Button("Settings"))
            SettingsPanel::Current().panel.Show();
        if (Button("Quit"))
            menu.QuitGame();
    }
    ImGui::End();
}

// The black overlay above everything, UI included.
void DrawFade() {
    const float alpha = std::clamp(SceneFader::Current().shownAlpha, 0.0f, 1.0f);
    if (alpha <= 0)
        return;
    const ImGuiViewport* v = ImGui::GetMainViewport();
    ImGui::GetForegroundDrawList()->AddRectFilled(v->Pos, ImVec2(v->Pos.x + v->Size.x, v->Pos.y + v->Size.y),
                                                  IM_COL32(0, 0, 0, static_cast<int>(alpha * 255)));
}

void DrawUi(engine::World& world) {
    engine::World::Scope scope(world);
    MirrorSelection(world);
    CanvasActions* canvas = LocalCanvas(world);
    Menu* menu = canvas ? canvas->menu() : nullptr;
    if (!menu)
        menu = Menu::Singleton();
    const bool mainShown = canvas ? canvas->mainCanvas.shown : true;
    if (menu && mainShown)
        DrawMenu(*menu);
    if (canvas)
        DrawGameCanvas(*canvas);
    DrawSettings(world);
    SceneFader::Animate(world.time().unscaledDeltaTime);
    DrawFade();
}

}  // namespace

render::Camera* ViewCamera(engine::World& world) {
    if (auto* manager = net::NetworkManager::Of(world)) {
        if (net::NetworkObject* local = manager->LocalPlayerObject()) {
            if (auto* c = local->gameObject().GetComponentInChildren<render::Camera>())
                return c->isActiveAndEnabled() ? c : nullptr;
        }
    }
    for (render::Camera* c : world.FindObjectsOfType<render::Camera>()) {
        if (c->isActiveAndEnabled())
            return c;
    }
    return nullptr;
}

bool HandleEscape(engine::World& world) {
    engine::World::Scope scope(world);
    SettingsPanel& settings = SettingsPanel::Current();
    if (settings.panel.shown) {
        settings.panel.Hide();
        return true;
    }
    if (CanvasActions* canvas = LocalCanvas(world); canvas && canvas->PauseMenu.shown) {
        canvas->ContinueGame();
        return true;
    }
    return false;
}

void AttachGameWindow(engine::World& world, window::Window& win) {
    win.SetSceneDrawer([&world, &win](int width, int height) {
        if (render::Camera* camera = ViewCamera(world))
            win.renderer().Draw(world, *camera, width, height);
        else
            win.renderer().Clear(kNoCameraColor, width, height);
    });
    win.AddUiDrawer([&world] { DrawUi(world); });
    win.AddInputHandler([&world](const window::InputEvent& e) {
        return e.kind == window::InputEvent::Kind::KeyDown && !e.repeat && e.key == "escape" &&
               HandleEscape(world);
    });
}

}  // namespace ui
