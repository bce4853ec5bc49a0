// The in-game canvas as state: the pause menu's effect on game time, the cursor and the camera's layers,
// the canvas switch on networked scene loads, the loading bar and the speed slider.

#include "core/Cursor.h"
#include "core/GameManager.h"
#include "player/PuzzlerController.h"
#include "puzzle/PuzzleLayers.h"
#include "ui/AvatarCanvas.h"
#include "ui/CanvasActions.h"
#include "ui/Menu.h"
#include "ui/MenuOptions.h"
#include "ui/SceneFader.h"

#include <render/Camera.h>

#include <engine/World.h>
#include <net/NetworkObject.h>
#include <net/NetworkSceneManager.h>

#include <gtest/gtest.h>

#include "support/NetHarness.h"
#include "support/TempDir.h"

#include <memory>
#include <string>

namespace {

using testing_support::NetHarness;
using Canvases = CanvasActions::Canvases;
using GameStates = Korvel::GameManager::GameStates;

// Drives the canvas through its public calls and reads the outcome from panel flags, layer masks,
// game state and time scale. SpawnedCanvas runs a server and a client and spawns the avatar for
// its owner, for behaviour that depends on the network role or on scene events. LocalCanvas puts
// the same components into a single world without a network. Tests that touch a spawned canvas
// first enter a scope on the owner's world, while LocalCanvas holds one for its whole life.
constexpr const char* kAvatar = "Avatar";

// Handed to the harness, so the server can look the avatar up by name and instantiate it. Its
// components go on in the same order as in LocalCanvas::SetUp, controller before canvas.
void RegisterAvatar(engine::World& w) {
    w.templates().Register(kAvatar, [](engine::GameObject& o) {
        o.AddComponent<net::NetworkObject>();
        o.AddComponent<PuzzlerController>();
        ui::AddCanvas(o);
    });
}

// A server (or host) and one client, with an avatar the server spawned for its owner.
struct SpawnedCanvas {
    NetHarness h{1, RegisterAvatar};
    bool host;
    CanvasActions* canvas = nullptr;

    // A constructor can't use fatal assertions, so a failed start or connection only records a
    // failure and may leave canvas null. Tests must check the pointer before using it.
    explicit SpawnedCanvas(bool asHost) : host(asHost) {
        EXPECT_TRUE(h.StartServer(host));
        EXPECT_TRUE(h.ConnectAll());
        {
            // The server's world is current just for the spawn; the block closes before the
            // harness steps the worlds.
            engine::World::Scope scope(h.server());
            auto& avatar = h.server().Instantiate(*h.server().templates().Find(kAvatar));
            // Id 0 is the host's own. The client's id is read only after ConnectAll, once it has
            // been connected.
            const std::uint64_t owner = host ? 0 : h.clientNet(0).LocalClientId();
            avatar.GetComponent<net::NetworkObject>()->SpawnWithOwnership(owner);
        }
        // On a pure client the avatar comes over the network, so the canvas has to be waited for
        // before it can be looked up.
        EXPECT_TRUE(h.Until([&] { return OwnerWorld().FindObjectOfType<CanvasActions>() != nullptr; }));
        h.Frame();
        canvas = OwnerWorld().FindObjectOfType<CanvasActions>();
    }
    // The owner's process: the client, or on a host the server itself.
    engine::World& OwnerWorld() { return host ? h.server() : h.client(0); }
};

TEST(CanvasActionsPause, StopsTimeOnlyInAHostAndClosingRestoresTimeCursorAndBoard) {
    const std::string boardLayers[] = {ui::kLayerPuzzle, ui::kLayerPuzzlePiece, ui::kLayerPuzzleShell,
                                       ui::kLayerMovable};
    struct Case {
        bool host;
        float scaleWhilePaused;
    };
    // Opening the menu leaves a pure client's clock at 1 and stops a host's at 0. Everything else
    // is expected to be the same in both roles.
    for (Case c : {Case{false, 1.0f}, Case{true, 0.0f}}) {
        SCOPED_TRACE(c.host ? "host" : "pure client");
        SpawnedCanvas s(c.host);
        ASSERT_NE(s.canvas, nullptr);
        engine::World& w = s.OwnerWorld();
        engine::World::Scope scope(w);
        CanvasActions& canvas = *s.canvas;
        // Hidden before the menu opens: closing shows it all the same.
        canvas.mainCamera.Remove(ui::kLayerPuzzleBoxContainer);
        // Set beforehand, so the checks below show that neither opening nor closing the menu hides
        // the pointer.
        Korvel::Cursor().visible = true;

        canvas.OpenPauseMenu();
        EXPECT_EQ(w.time().timeScale, c.scaleWhilePaused);
        EXPECT_TRUE(canvas.PauseMenu.shown);
        EXPECT_FALSE(canvas.canvasActionText.shown);
        EXPECT_FALSE(canvas.canvasActionNotes.shown);
        EXPECT_TRUE(Korvel::Cursor().visible) << "the pause menu is worked with the pointer";
        EXPECT_EQ(Korvel::GameManager::gameState(), GameStates::Paused);
        for (const auto& layer : boardLayers)
            EXPECT_FALSE(canvas.mainCamera.Shows(layer)) << layer;

        // Whatever stopped time, closing in a client runs it at normal speed.
        w.time().timeScale = 0.5f;
        // The scale is 0.5 in both roles at this point. A close that touched time only on a host
        // would leave the client at 0.5 and fail the next line.
        canvas.ClosePauseMenu();
        EXPECT_EQ(w.time().timeScale, 1.0f);
        EXPECT_FALSE(canvas.PauseMenu.shown);
        EXPECT_TRUE(canvas.canvasActionText.shown);
        EXPECT_TRUE(canvas.canvasActionNotes.shown);
        EXPECT_TRUE(Korvel::Cursor().visible);
        for (const auto& layer : boardLayers)
            EXPECT_TRUE(canvas.mainCamera.Shows(layer)) << layer;
        EXPECT_TRUE(canvas.mainCamera.Shows(ui::kLayerPuzzleBoxContainer));
    }
}

TEST(CanvasActionsScenes, LoadCompleteShowsTheMainCanvasForMenuAndTheGameCanvasOtherwise) {
    SpawnedCanvas s(false);
    ASSERT_NE(s.canvas, nullptr);
    engine::World::Scope scope(s.OwnerWorld());
    CanvasActions& canvas = *s.canvas;
    // The events are raised by hand on the client's scene manager, so the canvas reacts without
    // any scene being loaded.
    auto& events = s.h.clientNet(0).SceneManager().OnSceneEvent;
    struct Case {
        Canvases before;
        net::SceneEventType type;
        std::string scene;
        bool mainShown;
    };
    const Case cases[] = {
        {Canvases::GAME, net::SceneEventType::LoadComplete, "Menu", true},
        {Canvases::MENU, net::SceneEventType::LoadComplete, "Menu", true},
        {Canvases::MAIN, net::SceneEventType::LoadComplete, "Menu", true},
        {Canvases::MAIN, net::SceneEventType::LoadComplete, "Server", false},
        // Only a finished load switches.
        {Canvases::GAME, net::SceneEventType::Load, "Menu", false},
    };
    // Every case sets its own starting canvas, so none depends on the one before. The plain Load
    // case has to start from GAME: from MAIN, a wrong switch to the main canvas would look the
    // same as no switch.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene + " from canvas " + std::to_string(static_cast<int>(c.before)));
        canvas.ShowCanvas(c.before);
        net::SceneEvent e;
        e.type = c.type;
        e.sceneName = c.scene;
        e.clientId = s.h.clientNet(0).LocalClientId();
        events.Invoke(e);
        EXPECT_EQ(canvas.mainCanvas.shown, c.mainShown);
        EXPECT_EQ(canvas.gameCanvas.shown, !c.mainShown);
    }
}

TEST(CanvasActionsLeave, AClientFadesOutAndShutsItsNetworkDown) {
    struct Case {
        const char* name;
        void (CanvasActions::*leave)();
    };
    for (Case c :
         {Case{"ExitGame", &CanvasActions::ExitGame}, Case{"PlayAgain", &CanvasActions::PlayAgain}}) {
        SCOPED_TRACE(c.name);
        SpawnedCanvas s(false);
        ASSERT_NE(s.canvas, nullptr);
        engine::World& w = s.OwnerWorld();
        {
            engine::World::Scope scope(w);
            // Leaving starts from a stopped clock, as in a paused game. The fade must still
            // finish, and the scale must be 1 afterwards.
            w.time().timeScale = 0;
            (s.canvas->*c.leave)();
        }
        // Each fade to black takes SceneFader::kFadeSeconds before the network goes down.
        EXPECT_TRUE(s.h.Until([&] { return !s.h.clientNet(0).IsConnectedClient(); },
                              2 * SceneFader::kFadeSeconds + 1));
        engine::World::Scope scope(w);
        EXPECT_TRUE(SceneFader::Current().faded);
        EXPECT_EQ(w.time().timeScale, 1.0f);
    }
}

// A canvas on an avatar that is not on the network: the controls that need no peer.
class LocalCanvas : public ::testing::Test {
  protected:
    // Each test gets a fresh data directory, so files stored by one can't reach another. The world
    // is declared before the scope because members are built in order and destroyed in reverse,
    // and the scope must end first.
    engine::World world{[] {
        engine::WorldOptions o;
        o.name = "local";
        o.dataDir = testing_support::FreshTempDir("ui-canvas");
        return o;
    }()};
    engine::World::Scope scope{world};
    PuzzlerController* controller = nullptr;
    CanvasActions* canvas = nullptr;

    // The scenes are registered with empty builders: they can be loaded by name but add no
    // objects.
    LocalCanvas() {
        for (const char* scene : {"Host", "Menu", "Shop"})
            world.scenes().Register(scene, [](engine::World&) {});
    }
    // Also called by hand after a scene load, which destroys the avatar. It then builds a new one
    // and replaces both pointers, which would otherwise refer to removed objects.
    void SetUp() override {
        auto& avatar = world.CreateObject("Avatar");
        controller = &avatar.AddComponent<PuzzlerController>();
        ui::AddCanvas(avatar);
        canvas = avatar.GetComponent<CanvasActions>();
    }
};

TEST_F(LocalCanvas, LoadingBarFillsAtNineTenthsAndStaysInRange) {
    struct Case {
        int progress;
        float value;
    };
    // Progress is a whole number, so the cases are the two ends and one value beyond each: 5 is
    // held at 1 and -1 at 0. The results are exact, which is why plain equality is enough.
    for (Case c : {Case{0, 0.0f}, Case{1, 1.0f}, Case{5, 1.0f}, Case{-1, 0.0f}}) {
        canvas->UpdateLoadingBar(c.progress);
        EXPECT_EQ(canvas->loadingBar.value, c.value) << c.progress;
    }
}

TEST_F(LocalCanvas, SliderSetsTenTimesItsValueCappedAndIgnoresZero) {
    const float initial = controller->speed();
    struct Case {
        float slider;
        float speed;
    };
    // 1.5 gives 15, while 2.5 would give 25 and is held at 20. For 0 the expected speed is the one
    // read at the start.
    for (Case c : {Case{0.0f, initial}, Case{1.5f, 15.0f}, Case{2.5f, 20.0f}, Case{3.0f, 20.0f}}) {
        // Without this reset the zero case would depend on its place in the list, since an ignored
        // value leaves whatever speed was there.
        controller->puzzlerMovement.SetSpeed(initial);
        canvas->SetPuzzlePieceMoveSpeed(c.slider);
        EXPECT_FLOAT_EQ(controller->speed(), c.speed) << c.slider;
    }
}

TEST_F(LocalCanvas, ContinueStoresAChangedSpeedAndPeekSwapsTheMovableLayer) {
    canvas->OpenPauseMenu();
    canvas->SetPuzzlePieceMoveSpeed(1.5f);
    canvas->ContinueGame();
    // The preference holds the resulting speed, 15, and not the slider's 1.5.
    EXPECT_FLOAT_EQ(world.prefs().GetFloat("speed"), 15.0f);
    EXPECT_EQ(Korvel::GameManager::gameState(), GameStates::Playing);
    EXPECT_FALSE(canvas->PauseMenu.shown);

    canvas->ShowPuzzlePeek();
    // Peeking exchanges two layers, so both are checked each way: a peek that only added its layer
    // would leave the movable pieces in view.
    EXPECT_TRUE(canvas->mainCamera.Shows(ui::kLayerPuzzlePeek));
    EXPECT_FALSE(canvas->mainCamera.Shows(ui::kLayerMovable));
    EXPECT_EQ(Korvel::GameManager::gameState(), GameStates::Peeking);
    canvas->HidePuzzlePeek();
    EXPECT_FALSE(canvas->mainCamera.Shows(ui::kLayerPuzzlePeek));
    EXPECT_TRUE(canvas->mainCamera.Shows(ui::kLayerMovable));
    EXPECT_EQ(Korvel::GameManager::gameState(), GameStates::Playing);
}

// The mask edits the avatar's own camera, by layer name: the bits the renderer reads.
TEST_F(LocalCanvas, PauseEndsAPeekAndHidesTheBoardLayersOnTheAvatarsCamera) {
    auto& eye = world.CreateObject("Main Camera");
    eye.transform().SetParent(&controller->transform(), false);
    auto& camera = eye.AddComponent<render::Camera>();
    world.Tick();
    // The camera was added after SetUp, and the tick lets the canvas find it. If the canvas held
    // another camera, the checks below would read masks it doesn't edit.
    ASSERT_EQ(canvas->mainCamera.camera, &camera);
    EXPECT_FALSE(camera.Shows(puzzle::kPuzzlePeekLayer)) << "no peek until asked for";

    // Goes through the controller rather than the canvas, so pausing has two things to undo: the
    // controller's flag and the camera's layer.
    controller->SetPeak(true);
    EXPECT_TRUE(camera.Shows(puzzle::kPuzzlePeekLayer));
    canvas->OpenPauseMenu();
    EXPECT_FALSE(controller->peakEnabled) << "the release would come while paused and be ignored";
    EXPECT_FALSE(camera.Shows(puzzle::kPuzzlePeekLayer));
    for (int layer :
         {puzzle::kPuzzleLayer, puzzle::kPuzzlePieceLayer, puzzle::kPuzzleShellLayer, puzzle::kMovableLayer})
        EXPECT_FALSE(camera.Shows(layer)) << layer;
    EXPECT_TRUE(camera.Shows(0)) << "the room stays";
    canvas->ContinueGame();
    EXPECT_TRUE(camera.Shows(puzzle::kPuzzlePieceLayer));
    EXPECT_TRUE(camera.Shows(puzzle::kPuzzleBoxContainerLayer));
    // An unknown layer name counts as not shown.
    EXPECT_FALSE(canvas->mainCamera.Shows("No Such Layer"));
}

}  // namespace

namespace {

TEST_F(LocalCanvas, OptionsShowTheStoredSpeedInAGameSceneAndNoCloseButtonInTheMenu) {
    // The reverse of the slider's rule: a stored speed of 15 puts the slider at 1.5. In the menu
    // scene the slider stays at 0 although the same speed is stored.
    world.prefs().SetFloat("speed", 15.0f);
    struct Case {
        const char* scene;
        bool closeShown;
        float slider;
    };
    for (Case c : {Case{"Host", true, 1.5f}, Case{"Menu", false, 0.0f}}) {
        SCOPED_TRACE(c.scene);
        // A scene load removes the scene's objects: the avatar comes after it.
        world.scenes().LoadSceneNow(c.scene);
        SetUp();
        auto* options = canvas->gameObject().GetComponent<MenuOptions>();
        ASSERT_NE(options, nullptr);
        // Shown first, so a hidden button in the menu scene must come from enabling the options
        // and not from its initial state.
        options->closeButton.Show();
        options->SetEnabled(true);
        EXPECT_FLOAT_EQ(options->playerSettings->slider.value, c.slider);
        EXPECT_EQ(options->playerSettings->shown, c.closeShown);
        EXPECT_EQ(options->closeButton.shown, c.closeShown);
    }
}

TEST_F(LocalCanvas, TheAvatarsMenuOffersTheShopButtonOfItsScene) {
    struct Case {
        const char* scene;
        bool open, close, mainMenu;
    };
    // The open button belongs to the menu scene, the close button to the shop, and a game scene
    // has neither. No frame runs between SetUp and the checks, so the buttons must be settled as
    // soon as the avatar is built.
    for (Case c : {Case{"Menu", true, false, true}, Case{"Shop", false, true, false},
                   Case{"Host", false, false, false}}) {
        SCOPED_TRACE(c.scene);
        world.scenes().LoadSceneNow(c.scene);
        SetUp();
        auto* menu = canvas->gameObject().GetComponent<Menu>();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->openTESSRAButton.shown, c.open);
        EXPECT_EQ(menu->closeTESSRAButton.shown, c.close);
        EXPECT_EQ(menu->mainMenu.shown, c.mainMenu);
    }
}

}  // namespace
