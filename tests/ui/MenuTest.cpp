// The main menu as state in a whole menu process: the one-time notification, and which wallet controls the
// login check shows for the stored address.

#include "backend/PlayerData.h"
#include "core/SetupUI.h"
#include "ui/Menu.h"

#include <engine/AtomicFile.h>
#include <engine/World.h>

#include <gtest/gtest.h>

#include "support/GameHarness.h"

#include <string>

namespace {

using testing_support::GameHarness;
using Process = GameHarness::Process;
using Sets = std::vector<std::pair<std::string, std::string>>;

// Starts a whole game process in the menu scene and reads the menu's controls as plain state.
// Tests choose settings through Start, wait until the menu singleton exists, and then either let
// time pass or store a player file and run the login check. The notification text lives in the
// process's setup, which outlasts a menu scene, so showing it once depends on that text being
// cleared.
constexpr const char* kNotification = "Game session unavailable";

class MenuProcess : public ::testing::Test {
  protected:
    GameHarness h;
    // Set by Start and not owned here; the other helpers dereference it, so Start must come first.
    Process* p = nullptr;

    // The back-end address is set so no back-end starts: these flows make no request.
    void Start(Sets extra = {}) {
        Sets sets = {{"oradelUrl", "http://backend.invalid/"}};
        sets.insert(sets.end(), extra.begin(), extra.end());
        p = &h.Start("player", "Menu", sets);
    }
    // Enters the process's world only for the lookup. The result is null until the scene has built
    // its menu, hence the waits in the tests.
    Menu* menu() {
        engine::World::Scope scope(*p->world);
        return Menu::Singleton();
    }
    // Written encrypted to the player data path, from where ValidateLogin takes the address into
    // the setup.
    void StoreAddress(const std::string& address) {
        PlayerData data;
        data.address = address;
        engine::WriteFileAtomically(p->setup->PlayerDataPath(), p->security->AESEncryption(data.ToJson()));
    }
};

TEST_F(MenuProcess, MenuSceneShowsTheMainMenuAndTheOpenShopButton) {
    Start();
    ASSERT_TRUE(h.Until([&] { return menu() != nullptr; }));
    Menu& m = *menu();
    EXPECT_TRUE(m.mainMenu.shown);
    EXPECT_TRUE(m.topMenu.shown);
    EXPECT_TRUE(m.menuOptions.shown);
    EXPECT_TRUE(m.openTESSRAButton.shown);
    EXPECT_FALSE(m.closeTESSRAButton.shown);
    EXPECT_FALSE(m.notificationText.shown);
}

TEST_F(MenuProcess, NotificationShowsOnceForFiveSecondsThenClears) {
    Start();
    p->setup->notificationText = kNotification;
    ASSERT_TRUE(h.Until([&] { return menu() && menu()->notificationText.shown; }));
    h.Seconds(Menu::kNotificationFadeIn + 0.1);
    EXPECT_EQ(menu()->notificationText.text, kNotification);
    EXPECT_FLOAT_EQ(menu()->notificationText.alpha, 1.0f);
    // Together with the wait above this ends 0.4 seconds before the notification's full time is
    // up, so it must still be visible and its text still stored.
    h.Seconds(Menu::kNotificationShown - 0.5);
    EXPECT_TRUE(menu()->notificationText.shown);
    EXPECT_EQ(p->setup->notificationText, kNotification);

    // Brings the total to 0.2 seconds past fade in, display and fade out.
    h.Seconds(0.5 + Menu::kNotificationFadeOut + 0.1);
    EXPECT_FALSE(menu()->notificationText.shown);
    EXPECT_TRUE(p->setup->notificationText.empty());

    // The next visit of the menu scene has nothing to show.
    int loads = 0;
    // The old menu still exists when the load is requested, so waiting for menu() alone could
    // succeed at once. Counting loads makes sure that the new scene is the one examined.
    auto counting = p->world->scenes().sceneLoaded.Subscribe([&](engine::Scene&) { ++loads; });
    {
        engine::World::Scope scope(*p->world);
        p->setup->LoadScene(SceneToLoad::Menu);
    }
    ASSERT_TRUE(h.Until([&] { return loads > 0 && menu(); }));
    h.Seconds(1);
    EXPECT_FALSE(menu()->notificationText.shown);
}

TEST_F(MenuProcess, OnlyAFortyTwoCharacterAddressCountsAsSignedIn) {
    Start({{"enableGLYX", "true"}});
    ASSERT_TRUE(h.Until([&] { return menu() != nullptr; }));
    const std::string signedIn = "0x" + std::string(40, 'a');
    struct Case {
        std::string address;
        bool signedIn;
    };
    // Lengths 41, 42, 43 and 0. The 43-character case follows the valid one, so it also shows the
    // controls going back to signed out.
    const Case cases[] = {
        {signedIn.substr(0, 41), false}, {signedIn, true}, {signedIn + "b", false}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.address.size()) + " characters");
        StoreAddress(c.address);
        engine::World::Scope scope(*p->world);
        Menu& m = *menu();
        // A balance other than zero, so that the reset to 0 for a signed-out player can be seen.
        m.GLYXBalanceTxt.text = "7 $GLYX";
        m.ValidateLogin();
        EXPECT_EQ(p->setup->address, c.address);
        EXPECT_EQ(m.signInButton.shown, !c.signedIn);
        EXPECT_EQ(m.signOutButton.shown, c.signedIn);
        EXPECT_EQ(m.GLYXEnabledText.shown, c.signedIn);
        if (!c.signedIn) {
            EXPECT_EQ(m.GLYXBalanceTxt.text, "0 $GLYX");
            EXPECT_EQ(m.redeemButton.label, "Redeem");
            EXPECT_FALSE(m.redeemButton.shown);
            EXPECT_FALSE(m.glyxOptions.shown);
        }
    }
}

TEST_F(MenuProcess, RewardsDisabledHidesOnlyTheRewardsText) {
    Start({{"enableGLYX", "false"}});
    ASSERT_TRUE(h.Until([&] { return menu() != nullptr; }));
    StoreAddress("0x" + std::string(40, 'a'));
    engine::World::Scope scope(*p->world);
    Menu& m = *menu();
    // All five are shown beforehand, so the one found hidden was hidden by the check. The casts
    // give the list a single pointer type, without which its element type couldn't be deduced.
    for (ui::Panel* control :
         {static_cast<ui::Panel*>(&m.signInButton), static_cast<ui::Panel*>(&m.signOutButton),
          static_cast<ui::Panel*>(&m.redeemButton), &m.glyxOptions,
          static_cast<ui::Panel*>(&m.GLYXEnabledText)})
        control->Show();
    m.GLYXBalanceTxt.text = "7 $GLYX";
    // Differs from the address in the stored file, so finding it unchanged shows that the file's
    // address wasn't taken over while rewards are off.
    p->setup->address = "kept";

    m.ValidateLogin();
    EXPECT_FALSE(m.GLYXEnabledText.shown);
    EXPECT_TRUE(m.signInButton.shown);
    EXPECT_TRUE(m.signOutButton.shown);
    EXPECT_TRUE(m.redeemButton.shown);
    EXPECT_TRUE(m.glyxOptions.shown);
    EXPECT_EQ(m.GLYXBalanceTxt.text, "7 $GLYX");
    EXPECT_EQ(p->setup->address, "kept");
}

}  // namespace
