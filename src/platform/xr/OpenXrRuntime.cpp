#include <xr/OpenXrRuntime.h>

#include <engine/Log.h>

#ifdef PUZZLER_HAVE_OPENXR
#include <openxr/openxr.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>
#endif

namespace xr {

#ifndef PUZZLER_HAVE_OPENXR

std::unique_ptr<Runtime> CreateOpenXrRuntime(std::string& why) {
    why = "this build has no OpenXR loader";
    return nullptr;
}

#else

namespace {

constexpr const char* kApplicationName = "puzzler";
constexpr const char* kGlExtension = "XR_KHR_opengl_enable";

// The loader writes its own lines to stderr when it finds no runtime, several of them; the caller says
// why in one. Someone who asks for the loader's lines (XR_LOADER_DEBUG) gets them.
class QuietLoader {
  public:
    QuietLoader() {
        if (std::getenv("XR_LOADER_DEBUG"))
            return;
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0)
            ::dup2(null, STDERR_FILENO);
        if (null >= 0)
            ::close(null);
    }
    ~QuietLoader() {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    QuietLoader(const QuietLoader&) = delete;
    QuietLoader& operator=(const QuietLoader&) = delete;

  private:
    int saved_ = -1;
};

std::string ResultText(XrInstance instance, XrResult result) {
    char text[XR_MAX_RESULT_STRING_SIZE] = {};
    if (instance != XR_NULL_HANDLE && XR_SUCCEEDED(xrResultToString(instance, result, text)))
        return text;
    return "XrResult " + std::to_string(static_cast<int>(result));
}

// An instance of the runtime and its headset. What a session needs beyond it (the window's GL context
// bound through XR_KHR_opengl_enable, the swapchains, an action set with the trigger, grip, buttons,
// pose and haptic actions and their suggested bindings) is StartSession's, which this build does not do
// yet: the game then plays on as a desktop.
class OpenXrRuntime final : public Runtime {
  public:
    OpenXrRuntime(XrInstance instance, XrSystemId system, std::string runtimeName)
        : instance_(instance), system_(system), runtimeName_(std::move(runtimeName)) {}
    ~OpenXrRuntime() override {
        if (session_ != XR_NULL_HANDLE)
            xrDestroySession(session_);
        xrDestroyInstance(instance_);
    }

    std::string name() const override { return "OpenXR (" + runtimeName_ + ")"; }

    // The session on the window's GL context, its reference space and the action set. False, with the
    // reason, when it cannot start.
    bool StartSession(std::string& why) {
        why = "the OpenXR runtime " + runtimeName_ +
              " has a headset, but this build does not start an "
              "OpenXR session yet";
        return false;
    }

    FrameState Poll() override {
        XrEventDataBuffer event{XR_TYPE_EVENT_DATA_BUFFER};
        while (xrPollEvent(instance_, &event) == XR_SUCCESS) {
            if (event.type == XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED) {
                const auto& changed = reinterpret_cast<const XrEventDataSessionStateChanged&>(event);
                sessionState_ = changed.state;
            } else if (event.type == XR_TYPE_EVENT_DATA_INSTANCE_LOSS_PENDING) {
                sessionState_ = XR_SESSION_STATE_LOSS_PENDING;
            }
            event = {XR_TYPE_EVENT_DATA_BUFFER};
        }
        FrameState state;
        state.sessionRunning = session_ != XR_NULL_HANDLE && sessionState_ >= XR_SESSION_STATE_READY &&
                               sessionState_ <= XR_SESSION_STATE_FOCUSED;
        state.focused = sessionState_ == XR_SESSION_STATE_FOCUSED;
        // With a session: xrSyncActions, then the pose actions located in the stage space and the
        // trigger, grip and button actions read per hand (xrGetActionStateFloat / Boolean).
        return state;
    }

    void ApplyHaptic(Hand hand, float amplitude, float seconds) override {
        if (session_ == XR_NULL_HANDLE || hapticAction_ == XR_NULL_HANDLE)
            return;
        XrHapticVibration vibration{XR_TYPE_HAPTIC_VIBRATION};
        vibration.amplitude = amplitude;
        vibration.duration = static_cast<XrDuration>(seconds * 1e9);  // nanoseconds
        vibration.frequency = XR_FREQUENCY_UNSPECIFIED;
        XrHapticActionInfo info{XR_TYPE_HAPTIC_ACTION_INFO};
        info.action = hapticAction_;
        info.subactionPath = handPaths_[static_cast<int>(hand)];
        const XrResult r =
            xrApplyHapticFeedback(session_, &info, reinterpret_cast<const XrHapticBaseHeader*>(&vibration));
        if (XR_FAILED(r))
            engine::log::Warn("xr: haptic pulse refused: {}", ResultText(instance_, r));
    }

  private:
    XrInstance instance_;
    XrSystemId system_;
    std::string runtimeName_;
    XrSession session_ = XR_NULL_HANDLE;
    XrSessionState sessionState_ = XR_SESSION_STATE_UNKNOWN;
    XrAction hapticAction_ = XR_NULL_HANDLE;
    std::array<XrPath, 2> handPaths_{XR_NULL_PATH, XR_NULL_PATH};
};

}  // namespace

std::unique_ptr<Runtime> CreateOpenXrRuntime(std::string& why) {
    XrInstanceCreateInfo create{XR_TYPE_INSTANCE_CREATE_INFO};
    std::strncpy(create.applicationInfo.applicationName, kApplicationName, XR_MAX_APPLICATION_NAME_SIZE - 1);
    create.applicationInfo.applicationVersion = 1;
    std::strncpy(create.applicationInfo.engineName, kApplicationName, XR_MAX_ENGINE_NAME_SIZE - 1);
    create.applicationInfo.apiVersion = XR_CURRENT_API_VERSION;
    const char* extensions[] = {kGlExtension};
    create.enabledExtensionCount = 1;
    create.enabledExtensionNames = extensions;
    XrInstance instance = XR_NULL_HANDLE;
    XrResult r;
    {
        QuietLoader quiet;
        r = xrCreateInstance(&create, &instance);
    }
    if (XR_FAILED(r)) {
        why = r == XR_ERROR_RUNTIME_UNAVAILABLE || r == XR_ERROR_RUNTIME_FAILURE
                  ? "no OpenXR runtime is installed"
              : r == XR_ERROR_EXTENSION_NOT_PRESENT
                  ? "the OpenXR runtime cannot draw with OpenGL"
                  : "the OpenXR instance could not be made (" + ResultText(XR_NULL_HANDLE, r) + ")";
        return nullptr;
    }
    XrInstanceProperties properties{XR_TYPE_INSTANCE_PROPERTIES};
    xrGetInstanceProperties(instance, &properties);
    XrSystemGetInfo systemInfo{XR_TYPE_SYSTEM_GET_INFO};
    systemInfo.formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY;
    XrSystemId system = XR_NULL_SYSTEM_ID;
    r = xrGetSystem(instance, &systemInfo, &system);
    if (XR_FAILED(r)) {
        why = std::string("no headset is connected to the OpenXR runtime ") + properties.runtimeName + " (" +
              ResultText(instance, r) + ")";
        xrDestroyInstance(instance);
        return nullptr;
    }
    auto runtime = std::make_unique<OpenXrRuntime>(instance, system, properties.runtimeName);
    if (!runtime->StartSession(why))
        return nullptr;
    return runtime;
}

#endif

}  // namespace xr
