#pragma once
// The game window: an SDL2 window with an OpenGL 3.3 core context, its event pump and Dear ImGui, run
// as a service of the World's main loop. Only roles with a player open one.
//
// Each frame, before the components: events. Close quits the World with status 0; focus feeds
// Application::focused and focusChanged; F11 and Alt+Enter toggle fullscreen; keys and pointer go to
// Dear ImGui first and to the input handlers only when ImGui does not want them, except releases,
// which always pass so that no key sticks. What the game's handlers do not keep goes on, as the raw SDL
// event, to the World's input actions (input::InputSystem), with focus, size and game controllers; the
// input system's frame ends with the events. After the components: the cursor state of the World is
// applied (Locked: relative mouse mode; Confined: a grab), then the frame is drawn (the scene, then the
// UI drawers inside one ImGui frame) unless the window is minimised; the loop itself never stops.

#include <engine/World.h>
#include <window/InputEvent.h>
#include <window/WindowSettings.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace render {
class Renderer;
}

namespace window {

// The window cannot open: no display, no OpenGL 3.3. The message says what to do.
struct WindowError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Window final : public engine::WorldService {
  public:
    // Opens the window and adds it to the World's services; the World owns it from then on. Throws
    // WindowError when there is no display to open it on (SDL's "offscreen" or "dummy" video driver is
    // refused unless SDL_VIDEODRIVER asks for it) or the context cannot be made.
    static Window& Open(engine::World& world, WindowSettings settings);
    // The window of a World, or null (headless roles).
    static Window* Of(engine::World& world) { return world.GetService<Window>(); }
    ~Window() override;

    void EarlyUpdate() override;
    void LateUpdate() override;

    // Draws the 3D view into the drawable's size in pixels, before the UI.
    using SceneDrawer = std::function<void(int width, int height)>;
    void SetSceneDrawer(SceneDrawer drawer) { sceneDrawer_ = std::move(drawer); }
    // Called inside the frame's ImGui frame, in the order added.
    void AddUiDrawer(std::function<void()> drawer) { uiDrawers_.push_back(std::move(drawer)); }
    // Called for each event ImGui does not take, in the order added; a handler that returns true keeps
    // the event from the ones after it (a release still reaches every handler).
    void AddInputHandler(std::function<bool(const InputEvent&)> handler) {
        inputHandlers_.push_back(std::move(handler));
    }

    render::Renderer& renderer() { return *renderer_; }
    // The size of the drawable in pixels (larger than the window's on a high-density screen).
    int drawableWidth() const;
    int drawableHeight() const;
    bool fullscreen() const { return settings_.fullscreen; }
    void SetFullscreen(bool on);
    bool minimized() const { return minimized_; }
    // Vsync, the frame cap (one of kFrameCaps, set on the World's Application) and what is remembered.
    void SetFrameCap(int framesPerSecond);
    void SetVsync(bool on);
    const WindowSettings& settings() const { return settings_; }
    // Frames drawn so far (a minimised window draws none).
    std::uint64_t framesDrawn() const { return framesDrawn_; }
    // The last drawn frame's pixels, read from the back buffer right after drawing: for screenshots.
    void RequestCapture(std::function<void(int width, int height, std::vector<std::uint8_t> rgba)> done);

    struct Native;

  private:
    Window(engine::World& world, WindowSettings settings);
    void Handle(const void* sdlEvent);
    // True when a handler kept the event.
    bool PassOn(const InputEvent& e);
    void ApplyCursor();
    void DrawFrame();

    engine::World& world_;
    WindowSettings settings_;
    std::unique_ptr<Native> native_;
    std::unique_ptr<render::Renderer> renderer_;
    SceneDrawer sceneDrawer_;
    std::vector<std::function<void()>> uiDrawers_;
    std::vector<std::function<bool(const InputEvent&)>> inputHandlers_;
    bool minimized_ = false;
    bool cursorApplied_ = false;
    engine::CursorState appliedCursor_;
    std::uint64_t framesDrawn_ = 0;
    std::function<void(int, int, std::vector<std::uint8_t>)> capture_;
};

}  // namespace window
