/*
 * Draws a world into a window and turns presses into calls on the game's own objects.
 * AttachGameWindow registers the callbacks: one renders the scene through ViewCamera's camera, one
 * runs DrawUi, and one hands Escape to HandleEscape. DrawUi finds the local canvas and its menu,
 * then draws menu, game canvas, settings and fade from their current state. A live world panel
 * takes a second path: its buttons are drawn in a separate ImGui context into a texture, which is
 * then placed in the scene. That path has to make the window's context current again before the
 * window's own UI is drawn.
 */
#include "ui/GameWindow.h"

#include "ui/CanvasActions.h"
#include "ui/ControllerSpeed.h"
#include "ui/MatchScreen.h"
#include "ui/Menu.h"
#include "ui/SceneFader.h"
#include "ui/SettingsPanel.h"
#include "ui/WorldPanel.h"

#include <engine/GameObject.h>
#include <engine/Log.h>
#include <engine/Transform.h>
#include <net/NetworkManager.h>
#include <net/NetworkObject.h>
#include <render/Camera.h>
#include <render/gpu/RenderTexture.h>
#include <render/gpu/Renderer.h>
#include <window/Window.h>
#include <xr/PanelButton.h>

#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>

namespace ui {
namespace {

constexpr engine::Color kNoCameraColor{0.05f, 0.05f, 0.07f, 1};
constexpr float kButtonWidth = 260;
constexpr float kMargin = 16;
// Overlay windows take neither input nor focus, so message lines and the loading bar do not block
// a click on what lies under them.
constexpr ImGuiWindowFlags kOverlayFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                           ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                                           ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                                           ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoInputs;
// Code places these windows anew each frame, so the user cannot move them and no position is
// stored.
constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove;

// The world panel's picture: texture pixels per world unit of the panel, and what shows between buttons.
constexpr float kPanelPixelsPerUnit = 128;
constexpr engine::Color kPanelColor{0.10f, 0.12f, 0.18f, 1};

bool Button(const char* label) {
    return ImGui::Button(label, ImVec2(kButtonWidth, 0));
}

// The panel that last had ImGui's focus, so that a selection cleared by game code is noticed.
struct FocusMirror {
    // Only tested for null, never dereferenced.
    const Panel* lastSelected = nullptr;
};

// A window centred on the screen for a panel of the state. The panel ImGui focuses (keyboard, gamepad or
// pointer) becomes the event system's selection.
bool BeginCentred(const char* title, const Panel& panel, bool* open = nullptr) {
    const ImGuiViewport* v = ImGui::GetMainViewport();
    // The pivot of 0.5 puts the window's middle, not its corner, at the centre of the work area.
    // It is set each frame because the window resizes itself to its content.
    ImGui::SetNextWindowPos(ImVec2(v->WorkPos.x + v->WorkSize.x * 0.5f, v->WorkPos.y + v->WorkSize.y * 0.5f),
                            ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // ImGui wants an End for each Begin, even one that returns false, so callers put ImGui::End
    // outside their if.
    const bool shown = ImGui::Begin(title, open, kPanelFlags);
    if (ImGui::IsWindowFocused())
        CurrentEventSystem().currentSelected = &panel;
    return shown;
}

// Game code clears the selection (the pause menu does on opening): ImGui lets go of its focus too.
void MirrorSelection(engine::World& world) {
    FocusMirror& mirror = world.Local<FocusMirror>();
    const Panel* selected = CurrentEventSystem().currentSelected;
    // Acts only on the change from a selection to none. If nothing was selected last frame either,
    // the focus is left alone.
    if (!selected && mirror.lastSelected)
        ImGui::SetWindowFocus(nullptr);
    mirror.lastSelected = selected;
}

void TextLine(const char* id, const Text& text, float y) {
    if (!text.shown || text.text.empty())
        return;
    const ImGuiViewport* v = ImGui::GetMainViewport();
    // The pivot's 0 fixes the top edge at y, so longer text grows downwards.
    ImGui::SetNextWindowPos(ImVec2(v->WorkPos.x + v->WorkSize.x * 0.5f, v->WorkPos.y + y), ImGuiCond_Always,
                            ImVec2(0.5f, 0));
    ImGui::SetNextWindowBgAlpha(0);
    if (ImGui::Begin(id, nullptr, kOverlayFlags)) {
        // The text's own alpha drives its fading; the clamp keeps it in the range ImGui expects
        // for a style alpha.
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
    // Both the title bar's cross and the Close button clear this flag, and the panel is hidden
    // once, after End.
    bool open = true;
    if (BeginCentred("Settings", settings.panel, &open)) {
        window::WindowSettings w = SettingsPanel::Window(world);
        // The checkboxes edit local copies, so a setter runs only in the frame in which a box is
        // toggled.
        bool fullscreen = w.fullscreen, vsync = w.vsync;
        if (ImGui::Checkbox("Fullscreen (F11)", &fullscreen))
            SettingsPanel::SetFullscreen(world, fullscreen);
        if (ImGui::Checkbox("Vsync", &vsync))
            SettingsPanel::SetVsync(world, vsync);
        ImGui::TextUnformatted("Frame cap");
        for (int cap : window::kFrameCaps) {
            ImGui::SameLine();
            // A cap of 60 would be labelled 60, while 0 is labelled none.
            const std::string label = cap > 0 ? std::to_string(cap) : std::string("none");
            if (ImGui::RadioButton(label.c_str(), w.frameCap == cap))
                SettingsPanel::SetFrameCap(world, cap);
        }
        window::VolumeSettings v = SettingsPanel::Volumes(world);
        bool changed = ImGui::SliderFloat("Master", &v.master, 0, 1, "%.2f");
        // The |= matters: with a short-circuiting || the remaining sliders would not be drawn in a
        // frame where an earlier one changed.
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
            // A speed of 10 shows as 1.0, so the range of 0.1 to 2.0 covers speeds from 1 to 20.
            // The value is read again each frame, so the slider follows what the controller
            // reports.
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

// With a live world panel (a headset player) the settings button and the pause menu are the panel's:
// they are drawn on it in the room and pressed with the pointer there, not on the screen.
void DrawGameCanvas(CanvasActions& canvas, bool buttonsOnPanel) {
    if (!canvas.gameCanvas.shown)
        return;
    TextLine("##action", canvas.canvasActionText, kMargin);
    // The notes start two line heights below the action text, which leaves room for an action
    // message of two lines.
    TextLine("##notes", canvas.canvasActionNotes, kMargin + 2 * ImGui::GetTextLineHeightWithSpacing());
    if (canvas.loadingBar.shown) {
        const ImGuiViewport* v = ImGui::GetMainViewport();
        // Centred 48 pixels above the bottom of the work area, three margins of 16.
        ImGui::SetNextWindowPos(
            ImVec2(v->WorkPos.x + v->WorkSize.x * 0.5f, v->WorkPos.y + v->WorkSize.y - 3 * kMargin),
            ImGuiCond_Always, ImVec2(0.5f, 0.5f));
        if (ImGui::Begin("##loading", nullptr, kOverlayFlags))
            ImGui::ProgressBar(canvas.loadingBar.value, ImVec2(v->WorkSize.x * 0.5f, 0));
        ImGui::End();
    }
    // A headset player still gets the text lines and the loading bar above on the screen; only the
    // parts that can be pressed move to the panel.
    if (buttonsOnPanel)
        return;
    if (canvas.canvasSettingsButton.shown) {
        const ImGuiViewport* v = ImGui::GetMainViewport();
        // The pivot of 1, 0 pins the window's top right corner one margin in from the corner of
        // the work area.
        ImGui::SetNextWindowPos(ImVec2(v->WorkPos.x + v->WorkSize.x - kMargin, v->WorkPos.y + kMargin),
                                ImGuiCond_Always, ImVec2(1, 0));
        // The overlay flags would not do here, as their NoInputs would keep the button from being
        // pressed.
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
    // Game over takes precedence: its window is drawn alone and the return below skips the main
    // menu.
    if (menu.gameOverMenu.shown) {
        if (BeginCentred("Game over", menu.gameOverMenu)) {
            ImGui::TextUnformatted(menu.gameOverText.text.c_str());
            // The "%s" keeps a percent sign in the description from being read as a format.
            ImGui::TextWrapped("%s", menu.gameOverDescription.text.c_str());
            // The state is tested first, so a hidden button is not submitted to ImGui at all. The
            // optional buttons of the main menu work the same way.
            if (menu.gameOverButton.shown && Button("Back to the menu"))
                menu.ShowMainMenu();
        }
        ImGui::End();
        return;
    }
    if (!menu.mainMenu.shown && !menu.topMenu.shown)
        return;
    // Either the main or the top menu brings up this one window, and its focus is recorded as the
    // main menu's.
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
        // ImGui derives a widget's id from its label, and the solo button has the same text. What
        // follows ## changes the id without being displayed.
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
    // The foreground list is drawn after the windows, so the fade covers them as well. An alpha of
    // 0.5 becomes 127.
    ImGui::GetForegroundDrawList()->AddRectFilled(v->Pos, ImVec2(v->Pos.x + v->Size.x, v->Pos.y + v->Size.y),
                                                  IM_COL32(0, 0, 0, static_cast<int>(alpha * 255)));
}

// Gives the first live, enabled panel; null means that the buttons belong on the screen.
WorldPanel* LivePanel(engine::World& world) {
    for (WorldPanel* p : world.FindObjectsOfType<WorldPanel>()) {
        if (p->live() && p->isActiveAndEnabled())
            return p;
    }
    return nullptr;
}

// The world panel's picture: its own ImGui context (sharing the window's font atlas, so it owns no GPU
// object) whose frame draws the panel's buttons, rendered by the window's ImGui back-end into a texture
// that the renderer keeps. One panel, one texture, drawn again each frame the panel is live.
struct PanelPicture {
    ImGuiContext* context = nullptr;
    render::RenderTexture* texture = nullptr;
    // Set when making the texture has thrown. It is not tried again, so the error is logged once
    // and not each frame.
    bool failed = false;

    PanelPicture() = default;
    // Copies are ruled out because two owners would destroy the same context twice.
    PanelPicture(const PanelPicture&) = delete;
    PanelPicture& operator=(const PanelPicture&) = delete;
    ~PanelPicture() {
        // The font atlas was handed in when the context was created, so destroying the context
        // leaves the atlas to the window.
        if (context)
            ImGui::DestroyContext(context);
    }
};

// The button's rectangle in the texture's pixels (top left origin), from where its collider stands.
ImVec4 ButtonRect(const xr::PanelButton& button) {
    // The panel's top edge in its local units, from which the rows of the texture are counted.
    const float top = WorldPanel::kCentre.y + WorldPanel::kSize.y * 0.5f;
    const engine::Vector3 at = button.transform().localPosition();
    // Moves the origin from the panel's middle to its left edge. On a panel 2 units wide, a button
    // 0.5 wide at x = 0 starts at (0 - 0.25 + 1) * 128 = 96 pixels.
    const float x =
        (at.x - WorldPanel::kButtonSize.x * 0.5f + WorldPanel::kSize.x * 0.5f) * kPanelPixelsPerUnit;
    // Local y grows upwards and pixel rows grow downwards, hence the subtraction: a button whose
    // top is 0.5 units below the panel's top starts at row 64.
    const float y = (top - (at.y + WorldPanel::kButtonSize.y * 0.5f)) * kPanelPixelsPerUnit;
    // The last two values are width and height, not the opposite corner.
    return ImVec4(x, y, WorldPanel::kButtonSize.x * kPanelPixelsPerUnit,
                  WorldPanel::kButtonSize.y * kPanelPixelsPerUnit);
}

// Draws the panel's buttons into its texture; false when there is nothing to show yet (the window's
// ImGui makes the font texture in its first frame) or the texture cannot be made.
bool DrawPanelPicture(engine::World& world, window::Window& win, PanelPicture& picture, WorldPanel& panel) {
    // ImGui calls act on whichever context is current, so the window's is remembered here and put
    // back after each switch below.
    ImGuiContext* screen = ImGui::GetCurrentContext();
    if (picture.failed || !screen || !ImGui::GetIO().Fonts->TexID)
        return false;
    if (!picture.texture) {
        // If this throws, no context has been made or switched yet, so returning leaves the
        // window's context current.
        try {
            picture.texture = &win.renderer().MakeRenderTexture(
                static_cast<int>(WorldPanel::kSize.x * kPanelPixelsPerUnit),
                static_cast<int>(WorldPanel::kSize.y * kPanelPixelsPerUnit));
        } catch (const std::exception& e) {
            engine::log::Error("the world panel is not drawn: {}", e.what());
            picture.failed = true;
            return false;
        }
        // Read while the window's context is still current; a new context starts at a scale of 1,
        // and the panel's text would not match.
        const float fontScale = ImGui::GetIO().FontGlobalScale;
        picture.context = ImGui::CreateContext(ImGui::GetIO().Fonts);
        ImGui::SetCurrentContext(picture.context);
        ImGuiIO& io = ImGui::GetIO();
        // Null names keep this second context from writing settings or log files.
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.FontGlobalScale = fontScale;
        ImGui::StyleColorsDark();
        ImGui::SetCurrentContext(screen);
    }
    render::RenderTexture& texture = *picture.texture;
    ImGui::SetCurrentContext(picture.context);
    ImGuiIO& io = ImGui::GetIO();
    // No platform back-end feeds this context, so its display size and time step have to be set by
    // hand before NewFrame.
    io.DisplaySize = ImVec2(static_cast<float>(texture.width()), static_cast<float>(texture.height()));
    // ImGui needs a time step above 0, so a frame with no elapsed time counts as 0.0001 seconds.
    io.DeltaTime = std::max(world.time().unscaledDeltaTime, 1e-4f);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    // Pressed with the pointer's ray on the colliders, never through ImGui: the picture takes no input.
    if (ImGui::Begin("##worldPanel", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoBackground |
                         ImGuiWindowFlags_NoNav)) {
        // A button that is absent, or whose object is inactive, is left out, and the panel's plain
        // colour shows in its place.
        for (xr::PanelButton* button : {panel.settingsButton, panel.continueButton, panel.exitButton}) {
            if (!button || !button->gameObject().activeInHierarchy())
                continue;
            const ImVec4 r = ButtonRect(*button);
            ImGui::SetCursorPos(ImVec2(r.x, r.y));
            ImGui::Button(button->label.c_str(), ImVec2(r.z, r.w));
        }
    }
    ImGui::End();
    ImGui::PopStyleVar();
    ImGui::Render();
    ImDrawData* drawn = ImGui::GetDrawData();
    // The window's back-end holds the shaders and the font texture; the draw data stays valid until the
    // picture's next frame.
    ImGui::SetCurrentContext(screen);
    texture.Begin();
    texture.Clear(kPanelColor);
    // Has to stay between the texture's Begin and End, or the buttons would not land in the
    // texture.
    ImGui_ImplOpenGL3_RenderDrawData(drawn);
    texture.End();
    return true;
}

void DrawPanelQuad(window::Window& win, const render::Camera& camera, int width, int height,
                   const WorldPanel& panel, const render::RenderTexture& texture) {
    const engine::Transform& t = panel.transform();
    // TransformPoint already applies the scale to the centre, but the quad's size needs it
    // separately: a panel 2 units wide at a scale of 0.5 gives a quad 1 unit wide.
    const engine::Vector3 scale = t.lossyScale();
    win.renderer().DrawTexturedQuad(camera, width, height, t.TransformPoint(WorldPanel::kCentre),
                                    t.rotation(),
                                    {WorldPanel::kSize.x * scale.x, WorldPanel::kSize.y * scale.y}, texture);
}

void DrawUi(engine::World& world) {
    // Makes this world the current one for the lookups below that take no world argument.
    engine::World::Scope scope(world);
    // Comes before any window is drawn: BeginCentred sets the selection again for a focused panel,
    // which would hide that game code had cleared it.
    MirrorSelection(world);
    CanvasActions* canvas = LocalCanvas(world);
    Menu* menu = canvas ? canvas->menu() : nullptr;
    if (!menu)
        menu = Menu::Singleton();
    // Without a local canvas there is no main canvas state to ask, so the shared menu counts as
    // shown.
    const bool mainShown = canvas ? canvas->mainCanvas.shown : true;
    if (menu && mainShown)
        DrawMenu(*menu);
    if (canvas)
        DrawGameCanvas(*canvas, LivePanel(world) != nullptr);
    DrawSettings(world);
    // Advanced just before it is drawn, so the frame shows the current alpha. Unscaled time keeps
    // a fade moving while a paused host has a time scale of 0.
    SceneFader::Animate(world.time().unscaledDeltaTime);
    DrawFade();
}

}  // namespace

render::Camera* ViewCamera(engine::World& world) {
    if (auto* manager = net::NetworkManager::Of(world)) {
        if (net::NetworkObject* local = manager->LocalPlayerObject()) {
            // A camera found under the local player settles the answer. If it is not enabled the
            // result is null, and the window shows its background rather than another object's
            // view.
            if (auto* c = local->gameObject().GetComponentInChildren<render::Camera>())
                return c->isActiveAndEnabled() ? c : nullptr;
        }
    }
    // Reached without a network manager, without a local player, or when no camera was found under
    // that player.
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
        // Goes through ContinueGame rather than just hiding the panel, so time, cursor, layers and
        // the saved speed are handled as with the Continue button.
        canvas->ContinueGame();
        return true;
    }
    return false;
}

void AttachGameWindow(engine::World& world, window::Window& win) {
    // The scene callback shares ownership, so the picture lasts from frame to frame. The pointer
    // also keeps the lambda copyable, which a PanelPicture held by value would not.
    auto picture = std::make_shared<PanelPicture>();
    // The world and the window are captured by reference, so both must outlive the callbacks
    // registered here.
    win.SetSceneDrawer([&world, &win, picture](int width, int height) {
        render::Camera* camera = ViewCamera(world);
        if (!camera) {
            win.renderer().Clear(kNoCameraColor, width, height);
            return;
        }
        // A headset player's canvases stand in the room: drawn into the panel's texture first, then
        // shown on its quad among the scene.
        WorldPanel* panel = LivePanel(world);
        const bool pictured = panel && DrawPanelPicture(world, win, *picture, *panel);
        win.renderer().Draw(world, *camera, width, height);
        // When the picture could not be drawn only the quad is left out; the scene is shown either
        // way.
        if (pictured)
            DrawPanelQuad(win, *camera, width, height, *panel, *picture->texture);
    });
    win.AddUiDrawer([&world] { DrawUi(world); });
    win.AddInputHandler([&world](const window::InputEvent& e) {
        // Repeats are ignored, so holding the key down closes one panel and does not run on from
        // the settings into the pause menu. Other keys give false.
        return e.kind == window::InputEvent::Kind::KeyDown && !e.repeat && e.key == "escape" &&
               HandleEscape(world);
    });
}

}  // namespace ui
