/*
 * Binds the embedded actions asset to live actions that an owner can enable and subscribe to.
 * Construction loads the binding overrides, builds an ActionSet over the shared asset and resolves
 * the map and its actions by name, throwing AssetError if one is absent. Handlers attached through
 * SetCallbacks live as subscriptions in the wrapper until they are replaced or the wrapper is
 * disposed of or destroyed.
 */
#include <input/InputSystem.h>
#include <input/PuzzlerControls.h>

#include <engine/World.h>

namespace input {

extern const std::string_view kPuzzlerControlsText;

namespace {

constexpr const char* kMapName = "puzzle";
// The order is a contract: the accessors of PuzzleActions use fixed indices into it, and kMethods
// in SetCallbacks pairs with it entry by entry. Moving a name here alone would route an action to
// another's handler.
constexpr const char* kActionNames[PuzzlerControls::kActionCount] = {
    "click", "hover",    "move",      "change",  "next",         "previous", "pointer", "pull",    "select",
    "peak",  "modifier", "mouseover", "pressed", "touchstarted", "drag",     "trigger", "settings"};

}  // namespace

std::string_view PuzzlerControls::AssetText() {
    return kPuzzlerControlsText;
}

const std::shared_ptr<const ActionAsset>& PuzzlerControls::SharedAsset() {
    static const std::shared_ptr<const ActionAsset> asset = ActionAsset::Parse(kPuzzlerControlsText);
    return asset;
}

PuzzlerControls::PuzzlerControls() : PuzzlerControls(InputSystem::Current()) {}

PuzzlerControls::PuzzlerControls(InputSystem& system) {
    const auto& shared = SharedAsset();
    system.LoadOverrides(*shared);
    set_ = std::make_unique<ActionSet>(shared, system);
    map_ = set_->FindMap(kMapName);
    if (map_ < 0)
        throw AssetError(std::string("the actions asset has no map \"") + kMapName + "\"");
    for (int i = 0; i < kActionCount; ++i) {
        // The name is qualified by its map, as in "puzzle/click". The pointers are kept without
        // ownership and are valid only while set_ lives.
        actions_[i] = set_->FindAction(std::string(kMapName) + "/" + kActionNames[i]);
        if (!actions_[i])
            throw AssetError(std::string("the actions asset has no action \"") + kActionNames[i] + "\"");
    }
}

// Members go in reverse order of declaration, so the subscriptions are released before the set, as
// in Dispose.
PuzzlerControls::~PuzzlerControls() = default;

ActionSet& PuzzlerControls::asset() const {
    if (!set_)
        throw std::logic_error("PuzzlerControls used after Dispose");
    return *set_;
}

void PuzzlerControls::Dispose() {
    // Subscriptions go first so that tearing down the set cannot reach a handler. A second call
    // finds both members empty and does nothing.
    callbacks_.clear();
    set_.reset();
}

// Remembers the index in the caller's member, where -1 means not yet looked up. The match is
// case-sensitive. After Dispose it throws even with a cached index, since controlSchemes() goes
// through asset().
const ControlScheme& PuzzlerControls::Scheme(int& cached, const char* name) {
    auto& schemes = controlSchemes();
    if (cached < 0) {
        for (size_t i = 0; i < schemes.size(); ++i) {
            if (schemes[i].name == name)
                cached = static_cast<int>(i);
        }
        if (cached < 0)
            throw AssetError(std::string("the actions asset has no control scheme \"") + name + "\"");
    }
    return schemes[cached];
}

void PuzzlerControls::PuzzleActions::SetCallbacks(IPuzzleActions* instance) const {
    w_->callbacks_.clear();
    if (!instance)
        return;
    using Method = void (IPuzzleActions::*)(const CallbackContext&);
    static constexpr Method kMethods[kActionCount] = {
        &IPuzzleActions::OnClick,   &IPuzzleActions::OnHover,        &IPuzzleActions::OnMove,
        &IPuzzleActions::OnChange,  &IPuzzleActions::OnNext,         &IPuzzleActions::OnPrevious,
        &IPuzzleActions::OnPointer, &IPuzzleActions::OnPull,         &IPuzzleActions::OnSelect,
        &IPuzzleActions::OnPeak,    &IPuzzleActions::OnModifier,     &IPuzzleActions::OnMouseover,
        &IPuzzleActions::OnPressed, &IPuzzleActions::OnTouchstarted, &IPuzzleActions::OnDrag,
        &IPuzzleActions::OnTrigger, &IPuzzleActions::OnSettings};
    for (int i = 0; i < kActionCount; ++i) {
        for (Phase phase : {Phase::Started, Phase::Performed, Phase::Canceled}) {
            Method method = kMethods[i];
            // Makes 17 × 3 = 51 subscriptions. Each captures the raw instance pointer, so the
            // instance must stay alive until its handlers are replaced, removed or disposed of.
            w_->callbacks_.push_back(w_->actions_[i]->Subscribe(
                phase, [instance, method](const CallbackContext& c) { (instance->*method)(c); }));
        }
    }
}

}  // namespace input
