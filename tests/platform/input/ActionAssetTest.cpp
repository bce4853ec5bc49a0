// The game's actions asset as compiled in, and what the asset reader refuses.

#include "InputRig.h"

#include <input/ActionAsset.h>
#include <input/KeyboardKeys.h>

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace {

using namespace input_test;
using input::ActionAsset;
using input::ActionType;

// These tests compare the compiled-in asset with literal expectations, then feed the reader faulty
// text. The first three go through PuzzlerControls: its contents, what its instances share, and
// how it behaves under the Mobile mask. The reader test assembles a small JSON asset for most
// cases and looks for a fragment of the AssetError message. The last test hands paths straight to
// CheckControlPath, which returns its complaint as a string.
TEST(PuzzlerControlsAsset, HoldsTheMapsActionsBindingsAndSchemesInOrder) {
    const ActionAsset& asset = *input::PuzzlerControls::SharedAsset();
    ASSERT_EQ(asset.name, "PuzzlerControls");
    ASSERT_EQ(asset.maps.size(), 1u);
    const auto& map = asset.maps[0];
    EXPECT_EQ(map.name, "puzzle");

    std::string actions;
    // Flattens name and type into one string, so a single comparison covers the order, the names
    // and the types. A type that is neither Value nor Button shows as P, as in "settings:P".
    for (auto& a : map.actions)
        actions += a.name + ":" +
                   std::string(a.type == ActionType::Value    ? "V"
                               : a.type == ActionType::Button ? "B"
                                                              : "P") +
                   " ";
    EXPECT_EQ(actions,
              "click:V hover:V move:V change:V next:B previous:B pointer:V pull:B select:B peak:B modifier:B "
              "mouseover:V pressed:V touchstarted:V drag:V trigger:B settings:P ");

    // Fatal on a mismatch, because the fixed indices below, up to 40, would otherwise read past
    // the end of the list.
    ASSERT_EQ(map.bindings.size(), 43u);
    // Three composites of four parts each, then binding 16 (the stick) with the only processor.
    for (int composite : {0, 5, 10}) {
        // A composite is followed directly by its parts, and each part's compositeIndex is the
        // parent's position in this list. The composite at 5, for example, owns bindings 6 to 9.
        // The three together fill 0 to 14, which puts the stick at index 15.
        EXPECT_TRUE(map.bindings[composite].isComposite);
        for (int p = 1; p <= 4; ++p)
            EXPECT_EQ(map.bindings[composite + p].compositeIndex, composite);
    }
    EXPECT_EQ(map.bindings[15].processorText, "StickDeadzone");
    int processors = 0;
    // Adds one for each binding whose parsed processor list is not empty. Together with the text
    // check on index 15, a total of 1 shows that no other binding has a processor.
    for (auto& b : map.bindings)
        processors += !b.processors.empty();
    EXPECT_EQ(processors, 1);
    EXPECT_EQ(map.bindings[40].path, "<Gamepad>/start");
    // A binding without a group is not tied to a scheme, so a mask such as "Desktop" still lets it
    // through.
    EXPECT_EQ(map.bindings[40].groups, "");

    // Every id a GUID, none twice, and the same in every build (the remapped bindings name them).
    const std::regex guid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
    // The set drops duplicates, so it reaches 1 + 17 + 43 = 61 only if the ids differ across the
    // map, the actions and the bindings, not just within each kind.
    std::set<std::string> ids{map.id};
    for (auto& a : map.actions)
        ids.insert(a.id);
    for (auto& b : map.bindings)
        ids.insert(b.id);
    EXPECT_EQ(ids.size(), 1 + 17 + 43u);
    for (auto& id : ids)
        EXPECT_TRUE(std::regex_match(id, guid)) << id;

    std::string schemes;
    for (auto& s : asset.controlSchemes) {
        schemes += s.name + "(";
        // A "?" marks an optional device and "|" one flagged isOR. "Desktop(<Keyboard><Mouse>?)"
        // thus needs a keyboard and can do without a mouse, while XR and Mobile list no devices.
        for (auto& d : s.devices)
            schemes += d.devicePath + (d.isOptional ? "?" : "") + (d.isOR ? "|" : "");
        schemes += ") ";
    }
    EXPECT_EQ(schemes, "Desktop(<Keyboard><Mouse>?) Gamepad(<Gamepad>?) XR() Mobile() ");
}

TEST(PuzzlerControlsAsset, IsParsedOncePerProcessAndSharedByEveryInstance) {
    input::InputSystem system;
    input::PuzzlerControls a(system), b(system);
    // Compares addresses, not contents: an equal copy of the asset would fail here.
    EXPECT_EQ(&a.asset().asset(), input::PuzzlerControls::SharedAsset().get());
    EXPECT_EQ(&a.asset().asset(), &b.asset().asset());
    EXPECT_EQ(a.asset().asset().text, input::PuzzlerControls::AssetText());
    // Each has its own live state: one enabled, the other not.
    a.Enable();
    EXPECT_TRUE(a.puzzle().enabled());
    EXPECT_FALSE(b.puzzle().enabled());
    EXPECT_EQ(a.XRScheme().name, "XR");
    EXPECT_EQ(a.MobileScheme().bindingGroup, "Mobile");
    EXPECT_EQ(a.FindAction("puzzle/drag"), &a.puzzle().drag());
    EXPECT_EQ(a.FindAction(a.puzzle().peak().id()), &a.puzzle().peak());
    // With true as the second argument an unknown name throws.
    EXPECT_THROW(a.FindAction("jump", true), std::out_of_range);
    EXPECT_EQ(a.FindBinding("Gamepad", &a.puzzle().click()), 18);
    a.Dispose();
    EXPECT_THROW(a.Enable(), std::logic_error);
}

TEST(PuzzlerControlsAsset, ATouchOnlyPhoneNeverGivesNextPreviousOrSettings) {
    Rig rig({"next", "previous", "settings", "pressed"});
    rig.controls.SetBindingMask(rig.controls.MobileScheme().bindingGroup);
    // One tap in the middle of the screen, then a press and release of every key the input code
    // knows. The tap's "pressed" lines prove that events reach the rig, so the silence of the
    // other three actions means something.
    std::vector<SDL_Event> events = {Finger(SDL_FINGERDOWN, 0.5f, 0.5f), Finger(SDL_FINGERUP, 0.5f, 0.5f)};
    for (auto& key : input::KeyboardKeys()) {
        events.push_back(Key(SDL_Scancode(key.scancode), true));
        events.push_back(Key(SDL_Scancode(key.scancode), false));
    }
    EXPECT_EQ(rig.Run(events), (std::vector<std::string>{"pressed started 1 <Touchscreen>/press",
                                                         "pressed performed 1 <Touchscreen>/press",
                                                         "pressed canceled 0 <Touchscreen>/press"}));
}

// A small asset with one fault each; the reader names it.
std::string Asset(const std::string& actions, const std::string& bindings) {
    // Both arguments are pasted inside JSON arrays, so a caller with several entries puts the
    // commas between them itself.
    return R"({"name":"T","maps":[{"name":"m","id":"1","actions":[)" + actions + R"(],"bindings":[)" +
           bindings + R"(]}],"controlSchemes":[]})";
}
// A valid action that wants a Vector2. That is why binding it to <Keyboard>/w is refused although
// the key exists.
const std::string kMove =
    R"({"name":"move","type":"Value","id":"a","expectedControlType":"Vector2","processors":"","interactions":"","initialStateCheck":true})";
std::string Binding(const std::string& name, const std::string& path, bool composite = false,
                    bool part = false, const std::string& processors = "", const std::string& id = "") {
    // Without an explicit id each binding gets a fresh one, "b1", "b2" and so on, so the
    // duplicate-id error arises only in the case that passes "same" twice.
    static int n = 0;
    return R"({"name":")" + name + R"(","id":")" + (id.empty() ? "b" + std::to_string(++n) : id) +
           R"(","path":")" + path + R"(","interactions":"","processors":")" + processors +
           R"(","groups":"","action":"move","isComposite":)" + (composite ? "true" : "false") +
           R"(,"isPartOfComposite":)" + (part ? "true" : "false") + "}";
}

TEST(ActionAssetReader, RefusesWhatItCannotUseAndSaysWhy) {
    struct Case {
        std::string text, error;
    };
    // Each error is a fragment of the expected message, so the wording around it may change. The
    // dead zone case has a known processor with readable arguments and fails only on the range, as
    // 0.9 is not below 0.1.
    const Case cases[] = {
        {"[1]", "not a JSON object"},
        {Asset(R"({"name":"move","type":"Value"})", ""), "has no \"id\""},
        {Asset(
             R"({"name":"move","type":"Hold","id":"a","expectedControlType":"","processors":"","interactions":"","initialStateCheck":true})",
             ""),
         "unknown action type \"Hold\""},
        {Asset(kMove + "," + kMove, ""), "declared twice"},
        {Asset(kMove, Binding("", "<Keyboard>/w")), "names no control that gives a 2D vector"},
        {Asset(kMove, Binding("", "<Joystick>/stick")), "no device is of the kind <Joystick>"},
        {Asset(kMove, Binding("", "<Gamepad>/leftStick", false, false, "Smooth")),
         "unknown processor \"Smooth\""},
        {Asset(kMove, Binding("", "<Gamepad>/leftStick", false, false, "StickDeadzone(min=0.9,max=0.1)")),
         "0 <= min < max <= 1"},
        {Asset(kMove, Binding("wasd", "2DVector", true) + "," + Binding("left", "<Keyboard>/a", false, true)),
         "a composite part out of place"},
        {Asset(kMove, Binding("", "<Gamepad>/leftStick", false, false, "", "same") + "," +
                          Binding("", "<Gamepad>/rightStick", false, false, "", "same")),
         "its id is that of another binding"},
    };
    for (auto& c : cases) {
        try {
            ActionAsset::Parse(c.text);
            // Reached only if Parse did not throw. It records the failure without ending the loop,
            // so the remaining cases still run.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const input::AssetError& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
}

TEST(ControlPaths, NameAControlOfAKnownDeviceThatFits) {
    using input::ControlNeed;
    struct Case {
        const char* path;
        // What the control must be able to give. The same path can pass or fail by it:
        // <Gamepad>/leftStick is no button, but its child leftStick/up is. Any leaves the kind of
        // value open, so those cases fail on the path itself.
        ControlNeed need;
        const char* error;  // empty: accepted
    };
    const Case cases[] = {
        {"<Keyboard>/w", ControlNeed::Button, ""},
        {"<keyboard>/W", ControlNeed::Button, ""},
        {"<Gamepad>/dpad/left", ControlNeed::Button, ""},
        {"<Gamepad>/leftStick/up", ControlNeed::Button, ""},
        {"*/{PrimaryAction}", ControlNeed::Button, ""},
        {"<XRController>{LeftHand}/devicePosition", ControlNeed::Vector3, ""},
        {"<OculusTouchController>/gripPressed", ControlNeed::Button, ""},
        {"<Touchscreen>/primaryTouch/startPosition", ControlNeed::Vector2, ""},
        {"<Keyboard>/nokey", ControlNeed::Any, "names no control of any device"},
        {"<Gamepad>/leftStick", ControlNeed::Button, "names no control that gives a button or axis"},
        {"<Mouse>/leftButton", ControlNeed::Vector2, "names no control that gives a 2D vector"},
        {"<Keyboard>{LeftHand}/w", ControlNeed::Button, "names no control of any device"},
        {"*/{Nothing}", ControlNeed::Any, "names no control of any device"},
        {"Keyboard/w", ControlNeed::Any, "starts with <Layout> or *"},
        {"<Keyboard>", ControlNeed::Any, "names no control after /"},
        {"<Keyboard>/", ControlNeed::Any, "names no control after /"},
        {"<Gamepad>/dpad//left", ControlNeed::Any, "an empty part"},
        {"<Gamepad>/dpad/left/", ControlNeed::Any, "an empty part"},
        {"<Mouse>/left button", ControlNeed::Any, "letters, digits"},
        {"<XRController>{RightHand/trigger", ControlNeed::Any, "a device usage is written {Name}"},
        {"", ControlNeed::Any, "the path is empty"},
    };
    for (auto& c : cases) {
        // An accepted path must give exactly an empty string. For a refused one it is enough that
        // the reason contains the fragment.
        std::string why = input::CheckControlPath(c.path, c.need);
        if (!*c.error)
            EXPECT_EQ(why, "") << c.path;
        else
            EXPECT_NE(why.find(c.error), std::string::npos) << c.path << ": " << why;
    }
}

}  // namespace
