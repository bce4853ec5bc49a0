/*
 * Runs a World's game window on SDL, OpenGL and Dear ImGui: the constructor brings the libraries
 * up in dependency order and the destructor takes them down again. Each frame EarlyUpdate drains
 * SDL's queue through Handle, which offers an event to ImGui, then to the game's handlers through
 * PassOn, then to the input system. LateUpdate applies the cursor and draws with DrawFrame, so
 * drawing sees the state that the frame's events left behind. The setters and the size and move
 * events keep settings_ current, and the destructor writes it to the prefs. All GL work needs this
 * window's context to be current.
 */
#include <window/Window.h>

#include <engine/Log.h>
#include <input/InputSystem.h>
#include <render/gpu/Offscreen.h>
#include <render/gpu/Renderer.h>

#include <GL/glew.h>
#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace window {
namespace {

constexpr int kGlMajor = 3;
constexpr int kGlMinor = 3;
// GLSL 330 is the shading language of OpenGL 3.3, so this line has to change together with
// kGlMajor and kGlMinor.
constexpr const char* kGlslVersion = "#version 330 core";
// Readable at 720p: DejaVu Sans at this pixel height, else ImGui's own font scaled up.
constexpr float kUiFontPixels = 20.0f;
constexpr const char* kUiFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kNoDisplay =
    "no display to open the game window on (DISPLAY is not set); start with --headless to run without a "
    "window";

// The drivers SDL falls back to when it finds no display.
bool IsHeadlessDriver(const char* driver) {
    return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

// SDL_VIDEODRIVER may hold a comma-separated list, hence the substring search: "x11,dummy" counts
// as asking for "dummy". An unset variable asks for nothing.
bool AskedFor(const char* driver) {
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    return asked && driver && std::strstr(asked, driver) != nullptr;
}

// Copies SDL's name before lowering it, since SDL may reuse its buffer: "Left Shift" becomes "left
// shift". A key that SDL cannot name gives an empty string.
std::string KeyName(SDL_Keycode key) {
    std::string name = SDL_GetKeyName(key);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}

}  // namespace

// Keeps SDL types out of the header, where Native is only declared. Code that destroys a Native
// must therefore stay in this file, after this definition.
struct Window::Native {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    bool imgui = false;
};

// The constructor is private, so std::make_unique cannot reach it. If it throws, AddService is not
// called and the World never holds a half-open window.
Window& Window::Open(engine::World& world, WindowSettings settings) {
    auto window = std::unique_ptr<Window>(new Window(world, std::move(settings)));
    return world.AddService(std::move(window));
}

// When a constructor throws, the destructor does not run, so a failing step has to undo by hand
// what earlier steps opened. A new step that can fail needs the same care.
Window::Window(engine::World& world, WindowSettings settings)
    : world_(world), settings_(std::move(settings)), native_(std::make_unique<Native>()) {
    // Without a display SDL would probe its drivers, and some print lines of their own: refuse first.
    if (!std::getenv("SDL_VIDEODRIVER") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        throw WindowError(kNoDisplay);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        throw WindowError(std::string("no display to open the game window on (") + SDL_GetError() +
                          "); start with --headless to run without a window");
    const char* driver = SDL_GetCurrentVideoDriver();
    // SDL can initialise successfully on a driver that shows nothing. That counts as having no
    // display unless the environment named the driver.
    if (IsHeadlessDriver(driver) && !AskedFor(driver)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        throw WindowError(kNoDisplay);
    }
    // SDL reads these attributes when it creates the window and the context, so they must be set
    // before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, kGlMajor);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, kGlMinor);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    flags |= settings_.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
    if (settings_.fullscreen)
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    const int x = settings_.x == WindowSettings::kUnsetPosition ? SDL_WINDOWPOS_CENTERED : settings_.x;
    const int y = settings_.y == WindowSettings::kUnsetPosition ? SDL_WINDOWPOS_CENTERED : settings_.y;
    native_->window =
        SDL_CreateWindow(settings_.title.c_str(), x, y, settings_.width, settings_.height, flags);
    if (!native_->window) {
        // The message is copied first because the clean-up calls below may replace SDL's last
        // error.
        std::string why = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        throw WindowError("the game window does not open (" + why +
                          "); start with --headless to run without one");
    }
    SDL_SetWindowMinimumSize(native_->window, WindowSettings::kMinimumSide, WindowSettings::kMinimumSide);
    native_->context = SDL_GL_CreateContext(native_->window);
    if (!native_->context) {
        std::string why = SDL_GetError();
        SDL_DestroyWindow(native_->window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        throw WindowError("no OpenGL 3.3 context (" + why +
                          "); start with --headless to run without a window");
    }
    SDL_GL_MakeCurrent(native_->window, native_->context);
    // Without this, GLEW can leave functions unloaded on a core profile, where the old extension
    // string it relies on is gone.
    glewExperimental = GL_TRUE;
    const GLenum glew = glewInit();
    // GLEW 2.2 reports "no GLX display" on a context it could still load; only a real failure counts.
    if (glew != GLEW_OK && glew != GLEW_ERROR_NO_GLX_DISPLAY) {
        SDL_GL_DeleteContext(native_->context);
        SDL_DestroyWindow(native_->window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        throw WindowError(std::string("OpenGL functions do not load: ") +
                          reinterpret_cast<const char*>(glewGetErrorString(glew)));
    }
    // The swap interval belongs to the current context, so this must follow SDL_GL_MakeCurrent.
    // Both setters also write the value they accept back into settings_.
    SetVsync(settings_.vsync);
    SetFrameCap(settings_.frameCap);
    // Gamepads navigate the UI; a machine without the subsystem plays with keyboard and mouse.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        engine::log::Info("no gamepad support: {}", SDL_GetError());
    if (world_.application().screenNeverSleeps)
        SDL_DisableScreenSaver();

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // the layout is the game's, not a file beside the program
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
    // The World's cursor state decides whether the pointer shows; ImGui must not change it.
    io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
    if (std::filesystem::exists(kUiFont)) {
        // Fonts have to be added before the first ImGui frame, when the backend uploads the font
        // atlas as a texture.
        io.Fonts->AddFontFromFileTTF(kUiFont, kUiFontPixels);
    } else {
        // ImGui's built-in font is 13 pixels high, so the scale is 20 / 13, about 1.54.
        io.FontGlobalScale = kUiFontPixels / 13.0f;
    }
    ImGui::StyleColorsDark();
    ImGui_ImplSDL2_InitForOpenGL(native_->window, native_->context);
    ImGui_ImplOpenGL3_Init(kGlslVersion);
    native_->imgui = true;
    // The window's size, not the drawable's, is passed on, because SDL reports pointer positions
    // in window units.
    int windowWidth = 0, windowHeight = 0;
    SDL_GetWindowSize(native_->window, &windowWidth, &windowHeight);
    input::InputSystem::Of(world_).SetScreenSize(windowWidth, windowHeight);

    try {
        // By now the context is current and the GL functions are loaded.
        renderer_ = std::make_unique<render::Renderer>(world_.resourceRoot());
    } catch (const std::exception& e) {
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext();
        SDL_GL_DeleteContext(native_->context);
        SDL_DestroyWindow(native_->window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        throw WindowError(std::string("the renderer does not start: ") + e.what());
    }
}

Window::~Window() {
    // What the player chose for the window stays for the next run.
    try {
        // A destructor must not let an exception out, which would end the program, so a failed
        // save is only logged and the teardown goes on.
        settings_.Save(world_.prefs());
    } catch (const std::exception& e) {
        engine::log::Error("window settings not saved: {}", e.what());
    }
    // The ImGui backend deletes its GL objects in whichever context is current, so the context is
    // selected first and deleted only after renderer_ and ImGui are gone.
    SDL_GL_MakeCurrent(native_->window, native_->context);
    renderer_.reset();
    if (native_->imgui) {
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext();
    }
    SDL_SetRelativeMouseMode(SDL_FALSE);
    SDL_GL_DeleteContext(native_->context);
    SDL_DestroyWindow(native_->window);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // The last SDL user ends SDL too, so that its helpers (D-Bus and the like) are let go.
    if (SDL_WasInit(0) == 0)
        SDL_Quit();
}

// Asks SDL on each call, so the answer follows resizes and moves between screens. A 1280 wide
// window on a screen with a scale of 2 gives 2560.
int Window::drawableWidth() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(native_->window, &w, &h);
    return w;
}

int Window::drawableHeight() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(native_->window, &w, &h);
    return h;
}

void Window::SetFullscreen(bool on) {
    if (SDL_SetWindowFullscreen(native_->window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
        engine::log::Error("fullscreen not {}: {}", on ? "entered" : "left", SDL_GetError());
        return;
    }
    // Changed only on success, so the F11 toggle starts from the real state. It is set before the
    // resulting size event is polled, so Handle judges that event by the new mode.
    settings_.fullscreen = on;
}

// A value outside kFrameCaps becomes the default: 45 turns into 60. No cap is kept as 0 in
// settings_ but given to the Application as -1.
void Window::SetFrameCap(int framesPerSecond) {
    if (std::find(std::begin(kFrameCaps), std::end(kFrameCaps), framesPerSecond) == std::end(kFrameCaps))
        framesPerSecond = kDefaultFrameCap;
    settings_.frameCap = framesPerSecond;
    world_.application().targetFrameRate = framesPerSecond > 0 ? framesPerSecond : -1;
}

// The wish is stored even when the driver refuses it, so the player's choice is still saved. A
// refusal to switch vsync off is not logged.
void Window::SetVsync(bool on) {
    // A driver without vsync keeps the frame cap as the only pace.
    if (SDL_GL_SetSwapInterval(on ? 1 : 0) != 0 && on)
        engine::log::Info("vsync not available: {}", SDL_GetError());
    settings_.vsync = on;
}

// Holds one request at a time: a second call before the next drawn frame replaces the first
// callback. While the window is minimised the request waits.
void Window::RequestCapture(std::function<void(int, int, std::vector<std::uint8_t>)> done) {
    capture_ = std::move(done);
}

void Window::EarlyUpdate() {
    SDL_Event e;
    while (SDL_PollEvent(&e))
        Handle(&e);
    // The frame's events are in: pointer, sticks and deltas report once.
    input::InputSystem::Of(world_).Update();
}

// A release makes the condition false whatever the handler returns, so the loop goes on and the
// result is false. Handlers must not add handlers from inside the call, since that could
// invalidate the iteration.
bool Window::PassOn(const InputEvent& e) {
    for (auto& handler : inputHandlers_) {
        if (handler(e) && !e.isRelease())
            return true;
    }
    return false;
}

// Works in two stages. The first switch finishes quit, window and controller events, which ignore
// ImGui's capture; the second turns keys and pointer into an InputEvent, dropping presses and
// motion that the UI wants.
void Window::Handle(const void* event) {
    const SDL_Event& e = *static_cast<const SDL_Event*>(event);
    engine::Application& app = world_.application();
    switch (e.type) {
        case SDL_QUIT:
            world_.Quit(0);
            return;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    world_.Quit(0);
                    break;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                case SDL_WINDOWEVENT_FOCUS_LOST: {
                    const bool focused = e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
                    // Listeners hear real changes only, and the field is written first so that
                    // they read the new state.
                    if (app.focused != focused) {
                        app.focused = focused;
                        app.focusChanged.Invoke(focused);
                    }
                    break;
                }
                case SDL_WINDOWEVENT_MINIMIZED:
                    minimized_ = true;
                    break;
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_MAXIMIZED:
                case SDL_WINDOWEVENT_SHOWN:
                    minimized_ = false;
                    break;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    // In fullscreen the size is the screen's, so the last windowed size stays
                    // stored for later. Moves are treated the same way.
                    if (!settings_.fullscreen) {
                        settings_.width = e.window.data1;
                        settings_.height = e.window.data2;
                    }
                    break;
                case SDL_WINDOWEVENT_MOVED:
                    // Negative coordinates are not stored, because WindowSettings::Load reads them
                    // as no position.
                    if (!settings_.fullscreen && e.window.data1 >= 0 && e.window.data2 >= 0) {
                        settings_.x = e.window.data1;
                        settings_.y = e.window.data2;
                    }
                    break;
                default:
                    break;
            }
            ImGui_ImplSDL2_ProcessEvent(&e);
            // Focus and size reach the input layer too: focus loss lets go of what is held.
            input::InputSystem::Of(world_).Feed(e);
            return;
        case SDL_CONTROLLERDEVICEADDED:
        case SDL_CONTROLLERDEVICEREMOVED:
        case SDL_CONTROLLERDEVICEREMAPPED:
        case SDL_CONTROLLERAXISMOTION:
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            // ImGui reads gamepads by polling; their events are the input layer's alone.
            ImGui_ImplSDL2_ProcessEvent(&e);
            input::InputSystem::Of(world_).Feed(e);
            return;
        default:
            break;
    }

    ImGui_ImplSDL2_ProcessEvent(&e);
    // ImGui works out its capture flags in NewFrame, so they describe the UI as of the last drawn
    // frame, not the effect of this event.
    const ImGuiIO& io = ImGui::GetIO();
    InputEvent out;
    switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const bool down = e.type == SDL_KEYDOWN;
            const SDL_Keycode key = e.key.keysym.sym;
            const bool alt = (e.key.keysym.mod & KMOD_ALT) != 0;
            // Tested before the UI's capture, so the shortcut works while a text field has the
            // keyboard. Ignoring repeats makes a held key toggle once. Handlers do not see this
            // press, but they do get its release.
            if (down && !e.key.repeat &&
                (key == SDLK_F11 || (alt && (key == SDLK_RETURN || key == SDLK_KP_ENTER)))) {
                SetFullscreen(!settings_.fullscreen);
                return;
            }
            if (down && io.WantCaptureKeyboard)
                return;
            out.kind = down ? InputEvent::Kind::KeyDown : InputEvent::Kind::KeyUp;
            out.key = KeyName(key);
            out.repeat = e.key.repeat != 0;
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const bool down = e.type == SDL_MOUSEBUTTONDOWN;
            if (down && io.WantCaptureMouse)
                return;
            out.kind = down ? InputEvent::Kind::PointerDown : InputEvent::Kind::PointerUp;
            // SDL numbers left, middle and right as 1, 2 and 3, as InputEvent does, so no mapping
            // is needed.
            out.button = e.button.button;
            out.x = static_cast<float>(e.button.x);
            out.y = static_cast<float>(e.button.y);
            break;
        }
        case SDL_MOUSEMOTION:
            if (io.WantCaptureMouse)
                return;
            out.kind = InputEvent::Kind::PointerMove;
            out.x = static_cast<float>(e.motion.x);
            out.y = static_cast<float>(e.motion.y);
            out.dx = static_cast<float>(e.motion.xrel);
            out.dy = static_cast<float>(e.motion.yrel);
            break;
        case SDL_MOUSEWHEEL:
            if (io.WantCaptureMouse)
                return;
            out.kind = InputEvent::Kind::Wheel;
            out.dx = static_cast<float>(e.wheel.x);
            out.dy = static_cast<float>(e.wheel.y);
            break;
        // Touch has no InputEvent kind, so it goes raw to the input system and bypasses the game's
        // handlers.
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP:
            // A finger the UI is working with stays there; lifting it always passes, as releases do.
            if (e.type != SDL_FINGERUP && io.WantCaptureMouse)
                return;
            input::InputSystem::Of(world_).Feed(e);
            return;
        // Other events, such as text input, were for ImGui alone and end here.
        default:
            return;
    }
    // The game's own handlers first (Escape closes an open panel), then the actions, which get the raw
    // event; a release reaches both whoever kept the press.
    if (!PassOn(out) || out.isRelease())
        input::InputSystem::Of(world_).Feed(e);
}

// Calls SDL only when the wanted state differs from the last one applied; cursorApplied_ forces
// the first call through. A refused lock is recorded as applied too, so it is logged once and not
// retried each frame.
void Window::ApplyCursor() {
    const engine::CursorState c = world_.application().cursor;
    if (cursorApplied_ && c.lockState == appliedCursor_.lockState && c.visible == appliedCursor_.visible)
        return;
    const bool locked = c.lockState == engine::CursorLockMode::Locked;
    // Relative mode hides the pointer and reports motion only, which is what a locked cursor means.
    if (SDL_SetRelativeMouseMode(locked ? SDL_TRUE : SDL_FALSE) != 0 && locked)
        engine::log::Info("cursor lock not available: {}", SDL_GetError());
    SDL_SetWindowGrab(native_->window,
                      c.lockState == engine::CursorLockMode::Confined ? SDL_TRUE : SDL_FALSE);
    // Locked wins over visible: a locked cursor stays hidden even when visible is true.
    SDL_ShowCursor(c.visible && !locked ? SDL_ENABLE : SDL_DISABLE);
    appliedCursor_ = c;
    cursorApplied_ = true;
}

void Window::LateUpdate() {
    ApplyCursor();
    if (world_.application().screenNeverSleeps)
        SDL_DisableScreenSaver();
    else
        SDL_EnableScreenSaver();
    // Only drawing is skipped; the cursor and screen saver above stay up to date while minimised.
    if (minimized_)
        return;
    DrawFrame();
}

void Window::DrawFrame() {
    SDL_GL_MakeCurrent(native_->window, native_->context);
    const int w = drawableWidth(), h = drawableHeight();
    if (sceneDrawer_)
        sceneDrawer_(w, h);
    else
        renderer_->Clear(engine::Color::black(), w, h);
    // The backends go first, because ImGui::NewFrame uses the display size and input they supply.
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    for (auto& draw : uiDrawers_) {
        // Catching each drawer's exception lets the others run and ImGui::Render close the frame;
        // ImGui does not allow a new frame while one is still open.
        try {
            draw();
        } catch (const std::exception& e) {
            engine::log::Error("UI drawing failed: {}", e.what());
        }
    }
    ImGui::Render();
    // The scene drawer may have left another viewport set.
    glViewport(0, 0, w, h);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    // Read before the swap, after which the back buffer's content is undefined.
    if (capture_) {
        render::Image shot = render::ReadFramebuffer(w, h);
        auto done = std::move(capture_);
        // Cleared before the call, so the callback can request another capture without losing it.
        // Moving alone does not promise an empty std::function.
        capture_ = nullptr;
        done(w, h, std::move(shot.pixels));
    }
    SDL_GL_SwapWindow(native_->window);
    ++framesDrawn_;
}

}  // namespace window
