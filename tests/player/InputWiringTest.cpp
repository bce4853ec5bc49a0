// The local player's input, from SDL events to the held piece, in whole processes on the virtual clock:
// events go through SDL's own queue (dummy video driver) into the World's input system, as the window's
// pump passes them, and the actions reach the controller only through the root's input manager.

#include "core/PlayerSettings.h"
#include "player/InputManager.h"
#include "player/PuzzlePieceSelectors.h"
#include "player/PuzzlerBot.h"
#include "player/PuzzlerController.h"
#include "player/PuzzlerHand.h"
#include "player/Puzzlers.h"
#include "puzzle/PuzzleLayers.h"
#include "puzzle/PuzzlePiece.h"
#include "puzzle/ScoreManager.h"
#include "ui/CanvasActions.h"
#include "ui/MatchScreen.h"
#include "ui/WorldPanel.h"

#include <engine/World.h>
#include <input/InputSystem.h>
#include <input/PuzzlerControls.h>
#include <net/NetworkObject.h>
#include <physics/BoxCollider.h>
#include <render/LineRenderer.h>
#include <xr/MouseHand.h>
#include <xr/PanelButton.h>
#include <xr/SimulatedRuntime.h>
#include <xr/XrSystem.h>

#include <SDL2/SDL.h>
#include "support/VirtualGamepad.h"

#include <http/HttpClient.h>

#include <gtest/gtest.h>

#include <thread>

#include <chrono>

#include "support/GameHarness.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using testing_support::GameHarness;
using Process = GameHarness::Process;
using Sets = std::vector<std::pair<std::string, std::string>>;
using GameStates = Korvel::GameManager::GameStates;

constexpr int kScreenWidth = 800, kScreenHeight = 600;
// Close enough to let go: inside the snap distance with room to spare.
constexpr float kAimed = 0.3f;
constexpr double kSteerBound = 20;                     // seconds of steering before a test gives up
constexpr auto kHttpBound = std::chrono::seconds(10);  // real time for the board's picture

SDL_Event Key(SDL_Scancode sc, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = sc;
    return e;
}
SDL_Event MouseMotion(int dx, int dy) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = kScreenWidth / 2, e.motion.y = kScreenHeight / 2;
    e.motion.xrel = dx, e.motion.yrel = dy;
    return e;
}
SDL_Event MouseButton(Uint8 button, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    return e;
}
SDL_Event Wheel(float y) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.preciseY = y;
    e.wheel.y = int(y);
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    return e;
}
SDL_Event Finger(Uint32 type, float dx = 0, float dy = 0) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.touchId = 7;
    e.tfinger.fingerId = 1;
    e.tfinger.x = 0.5f, e.tfinger.y = 0.5f, e.tfinger.dx = dx, e.tfinger.dy = dy;
    e.tfinger.pressure = 1;
    return e;
}

using testing_support::VirtualGamepad;

// A solo match on a local host, whose own player plays through SDL events.
class LocalInput : public ::testing::Test {
  protected:
    std::unique_ptr<GameHarness> harness = std::make_unique<GameHarness>();
    Process* host = nullptr;
    GameHarness& h() { return *harness; }

    void SetUp() override { SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT); }
    void StartHost(Sets extra = {}) {
        Sets sets = {{"useTestServer", "true"},
                     {"mode", "NORMAL"},
                     {"playersPerMatch", "ONE_PLAYER"},
                     {"useAgents", "false"}};
        sets.insert(sets.end(), extra.begin(), extra.end());
        host = &h().Start("host", "Host", sets);
        engine::World::Scope scope(*host->world);
        input::InputSystem::Of(*host->world).SetScreenSize(kScreenWidth, kScreenHeight);
    }
    engine::World& world() { return *host->world; }
    Puzzlers* root() {
        net::NetworkObject* local = host->net().LocalPlayerObject();
        return local ? local->gameObject().GetComponent<Puzzlers>() : nullptr;
    }
    PuzzlerController* controller() {
        Puzzlers* r = root();
        return r ? r->puzzlerController() : nullptr;
    }
    PuzzlePiece* held() {
        PuzzlerController* c = controller();
        PuzzlePiece* p = c ? c->puzzlePiece : nullptr;
        return p && p->pieceEnabled && p->currentlySelectedPuzzlePiece ? p : nullptr;
    }
    // Held, with nothing of the board's set-up still on its way (the picture comes over HTTP in real time
    // and dresses the pieces when it lands): from then on only the test's input moves the piece.
    bool UntilHeld() {
        if (!h().Until([&] { return held() != nullptr; }, 30))
            return false;
        const auto end = std::chrono::steady_clock::now() + kHttpBound;
        while (http::HttpClient::Of(*host->world).InFlight() > 0 && std::chrono::steady_clock::now() < end) {
            Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        Frames(5);
        return held() != nullptr;
    }
    // From the held piece to its slot, in the board plane.
    engine::Vector2 ToSlot() {
        PuzzlePiece* p = held();
        const engine::Vector3 here = p->transform().localPosition(), home = p->startingPosition.Value();
        return {home.x - here.x, home.y - here.y};
    }
    // One frame: the events through SDL's queue to the host's input system, as the window's pump passes
    // them, then the World's tick.
    void Frame(const std::vector<SDL_Event>& events = {}) {
        SDL_PumpEvents();
        for (SDL_Event e : events)
            SDL_PushEvent(&e);
        {
            engine::World::Scope scope(world());
            input::InputSystem& system = input::InputSystem::Of(world());
            SDL_Event e;
            while (SDL_PollEvent(&e))
                system.Feed(e);
            system.Update();
        }
        h().Frame();
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i)
            Frame();
    }
    // Steers the held piece to its slot, each frame choosing the events from where the piece is now.
    bool Steer(const std::function<std::vector<SDL_Event>(engine::Vector2 toSlot)>& events) {
        for (double t = 0; t < kSteerBound; t += testing_support::kGameFrame) {
            if (!held())
                return false;
            const engine::Vector2 d = ToSlot();
            if (std::abs(d.x) < kAimed && std::abs(d.y) < kAimed)
                return true;
            Frame(events(d));
        }
        return false;
    }
    std::int32_t Score() {
        engine::World::Scope scope(world());
        Scoreboard* board = world().Shared<ScoreManager>()->GetScoreboard(controller()->matchId);
        return board && !board->scores.empty() ? board->scores.front().score : -1;
    }
};

// Keys held down while the piece is away from its slot on each axis: a velocity until released.
std::function<std::vector<SDL_Event>(engine::Vector2)> KeySteering() {
    struct Held {
        int x = 0, y = 0;
    };
    auto keys = std::make_shared<Held>();
    return [keys](engine::Vector2 d) {
        std::vector<SDL_Event> out;
        auto axis = [&](int& now, float distance, SDL_Scancode minus, SDL_Scancode plus) {
            const int want = distance > kAimed / 2 ? 1 : distance < -kAimed / 2 ? -1 : 0;
            if (want == now)
                return;
            if (now != 0)
                out.push_back(Key(now > 0 ? plus : minus, false));
            if (want != 0)
                out.push_back(Key(want > 0 ? plus : minus, true));
            now = want;
        };
        axis(keys->x, d.x, SDL_SCANCODE_A, SDL_SCANCODE_D);
        axis(keys->y, d.y, SDL_SCANCODE_S, SDL_SCANCODE_W);
        return out;
    };
}

TEST_F(LocalInput, APieceSteeredAndDroppedByKeyboardMouseGamepadAndTouchSnapsInAndScores) {
    enum class Way { Keyboard, Mouse, Gamepad, Touch };
    for (Way way : {Way::Keyboard, Way::Mouse, Way::Gamepad, Way::Touch}) {
        SCOPED_TRACE(static_cast<int>(way));
        harness = std::make_unique<GameHarness>();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        StartHost(way == Way::Touch ? Sets{{"inputDeviceType", "Mobile"}} : Sets{});
        std::unique_ptr<VirtualGamepad> pad;
        if (way == Way::Gamepad) {
            pad = std::make_unique<VirtualGamepad>();
            ASSERT_TRUE(pad->attached()) << SDL_GetError();
            Frame();  // plugged in: the input system opens it
        }
        ASSERT_TRUE(UntilHeld());
        PuzzlePiece* piece = held();
        const std::int32_t before = Score();
        const float pixelsPerUnit =
            PuzzlerBot::PixelsPerUnit(controller()->speed(), world().time().fixedDeltaTime);
        // Half the way in each frame: two frames before one physics step still land on the slot.
        auto pointer = [&](engine::Vector2 d) { return engine::Vector2{d.x, d.y} * (pixelsPerUnit / 2); };
        bool steered = false;
        switch (way) {
            case Way::Keyboard:
                steered = Steer(KeySteering());
                Frame({Key(SDL_SCANCODE_A, false), Key(SDL_SCANCODE_D, false), Key(SDL_SCANCODE_W, false),
                       Key(SDL_SCANCODE_S, false)});
                Frame({Key(SDL_SCANCODE_SPACE, true)});
                Frame({Key(SDL_SCANCODE_SPACE, false)});
                break;
            case Way::Mouse:
                // Screen y grows down.
                steered = Steer([&](engine::Vector2 d) {
                    const engine::Vector2 px = pointer(d);
                    return std::vector<SDL_Event>{
                        MouseMotion(int(std::lround(px.x)), int(std::lround(-px.y)))};
                });
                Frame({MouseButton(SDL_BUTTON_LEFT, true)});
                Frame({MouseButton(SDL_BUTTON_LEFT, false)});
                break;
            case Way::Gamepad:
                steered = Steer([&](engine::Vector2 d) {
                    const float length = d.magnitude();
                    pad->Stick(d.x / length * 0.8f, d.y / length * 0.8f);
                    return std::vector<SDL_Event>{};
                });
                pad->Stick(0, 0);
                Frame();
                pad->Button(SDL_CONTROLLER_BUTTON_A, true);
                Frame();
                pad->Button(SDL_CONTROLLER_BUTTON_A, false);
                Frame();
                break;
            case Way::Touch:
                Frame({Finger(SDL_FINGERDOWN)});
                steered = Steer([&](engine::Vector2 d) {
                    const engine::Vector2 px = pointer(d);
                    return std::vector<SDL_Event>{
                        Finger(SDL_FINGERMOTION, px.x / kScreenWidth, -px.y / kScreenHeight)};
                });
                Frame({Finger(SDL_FINGERUP)});
                break;
        }
        ASSERT_TRUE(steered);
        Frames(3);
        EXPECT_TRUE(piece->inPosition.Value());
        EXPECT_GT(Score(), before);
    }
}

TEST_F(LocalInput, ScrollNextAndPreviousStepTheDeck) {
    StartHost();
    VirtualGamepad pad;
    ASSERT_TRUE(pad.attached()) << SDL_GetError();
    Frame();
    ASSERT_TRUE(UntilHeld());
    auto press = [&](SDL_GameControllerButton b) {
        pad.Button(b, true);
        Frame();
        pad.Button(b, false);
        Frame();
    };
    struct Step {
        const char* what;
        std::function<void()> act;
    };
    // Each pair goes one piece on and back again.
    const Step pairs[][2] = {
        {{"wheel up", [&] { Frame({Wheel(1)}); }}, {"wheel down", [&] { Frame({Wheel(-1)}); }}},
        {{"dpad right", [&] { press(SDL_CONTROLLER_BUTTON_DPAD_RIGHT); }},
         {"dpad left", [&] { press(SDL_CONTROLLER_BUTTON_DPAD_LEFT); }}},
    };
    for (const auto& pair : pairs) {
        PuzzlePiece* first = held();
        pair[0].act();
        Frames(2);
        EXPECT_NE(held(), first) << pair[0].what;
        EXPECT_NE(held(), nullptr) << pair[0].what;
        pair[1].act();
        Frames(2);
        EXPECT_EQ(held(), first) << pair[1].what;
    }
}

TEST_F(LocalInput, PeekingStopsAndBlocksMovesButNotTheDrop) {
    StartHost();
    ASSERT_TRUE(UntilHeld());
    PuzzlePiece* piece = held();
    ASSERT_TRUE(Steer(KeySteering()));
    // Still holding a key: the peek stops the piece and keys do nothing while it lasts.
    Frame({Key(SDL_SCANCODE_A, false), Key(SDL_SCANCODE_D, false), Key(SDL_SCANCODE_W, false),
           Key(SDL_SCANCODE_S, false), Key(SDL_SCANCODE_D, true)});
    Frame({MouseButton(SDL_BUTTON_RIGHT, true)});
    EXPECT_TRUE(controller()->peakEnabled);
    const engine::Vector3 at = piece->transform().localPosition();
    Frame({Key(SDL_SCANCODE_D, false), Key(SDL_SCANCODE_W, true)});
    Frames(10);
    EXPECT_EQ(piece->transform().localPosition().x, at.x);
    EXPECT_EQ(piece->transform().localPosition().y, at.y);
    Frame({Key(SDL_SCANCODE_W, false), MouseMotion(200, 200)});
    Frames(5);
    EXPECT_EQ(piece->transform().localPosition().x, at.x) << "nor the mouse";
    // The drop still works.
    Frame({Key(SDL_SCANCODE_SPACE, true)});
    Frame({Key(SDL_SCANCODE_SPACE, false), MouseButton(SDL_BUTTON_RIGHT, false)});
    EXPECT_TRUE(piece->inPosition.Value());
    EXPECT_FALSE(controller()->peakEnabled);
}

TEST_F(LocalInput, EscapeOpensThePauseMenuOnItsPressOnly) {
    StartHost();
    ASSERT_TRUE(UntilHeld());
    CanvasActions* canvas = nullptr;
    {
        engine::World::Scope scope(world());
        canvas = ui::LocalCanvas(world());
    }
    ASSERT_NE(canvas, nullptr);
    Frame({Key(SDL_SCANCODE_ESCAPE, true)});
    EXPECT_TRUE(canvas->PauseMenu.shown);
    {
        engine::World::Scope scope(world());
        EXPECT_EQ(Korvel::GameManager::gameState(), GameStates::Paused);
        canvas->ContinueGame();
    }
    // The release of the same press opens nothing.
    Frame({Key(SDL_SCANCODE_ESCAPE, false)});
    Frames(2);
    EXPECT_FALSE(canvas->PauseMenu.shown);
}

TEST_F(LocalInput, EscapeInTheMenuOpensNoPauseMenu) {
    host = &h().Start("menu", "Menu");
    CanvasActions* canvas = nullptr;
    ASSERT_TRUE(h().Until([&] {
        engine::World::Scope scope(world());
        canvas = ui::LocalCanvas(world());
        return canvas != nullptr && controller() != nullptr;
    }));
    Frames(5);
    ASSERT_NE(root()->gameObject().GetComponent<Korvel::InputManager>()->controls(), nullptr)
        << "the menu's own player listens";
    Frame({Key(SDL_SCANCODE_ESCAPE, true)});
    Frame({Key(SDL_SCANCODE_ESCAPE, false)});
    EXPECT_FALSE(canvas->PauseMenu.shown);
}

TEST_F(LocalInput, ARemapWorksAtOnce) {
    StartHost();
    ASSERT_TRUE(UntilHeld());
    PuzzlePiece* piece = held();
    {
        engine::World::Scope scope(world());
        // Binding 5 is the "right" part of the wasd composite.
        const std::string refused =
            input::InputSystem::Of(world()).Bind(*input::PuzzlerControls::SharedAsset(), "5", "<Keyboard>/l");
        ASSERT_EQ(refused, "");
    }
    auto x = [&] { return piece->transform().localPosition().x; };
    const float before = x();
    Frame({Key(SDL_SCANCODE_D, true)});
    Frames(10);
    Frame({Key(SDL_SCANCODE_D, false)});
    EXPECT_EQ(x(), before) << "the old key does nothing";
    Frame({Key(SDL_SCANCODE_L, true)});
    Frames(10);
    Frame({Key(SDL_SCANCODE_L, false)});
    EXPECT_NE(x(), before);
}

// A local host whose player plays with a simulated headset.
class HeadsetInput : public LocalInput {
  protected:
    xr::SimulatedRuntime* sim = nullptr;

    void StartHeadsetHost(int preference = -1) {
        StartHost({{"inputDeviceType", "XR"}});
        if (preference >= 0)
            world().prefs().SetInt(Korvel::PlayerSettings::kControllerPreference, preference);
        auto runtime = std::make_unique<xr::SimulatedRuntime>();
        sim = runtime.get();
        engine::World::Scope scope(world());
        xr::XrSystem::Install(world(), std::move(runtime));
    }
    const std::vector<xr::HapticImpulse>& pulses() { return xr::XrSystem::Of(world())->haptics(); }
    // The room the headset tracks in: the XR avatar.
    engine::Transform& room() { return controller()->transform(); }
    // The hand at a point of the world, pointing along a direction of the world.
    void Place(xr::Hand hand, engine::Vector3 at, engine::Vector3 along = engine::Vector3::up()) {
        sim->SetPose(
            hand, {room().InverseTransformPoint(at), xr::LookRotation(room().rotation().inverse() * along)});
    }
    void Squeeze(xr::Hand hand) {
        sim->SetTrigger(hand, 1);
        Frame();
        sim->SetTrigger(hand, 0);
        Frame();
    }
    engine::Vector3 WorldHome(PuzzlePiece& p) {
        return p.transform().parent()->TransformPoint(p.startingPosition.Value());
    }
};

// The preferred hand steers the held piece home and its trigger drops it: it snaps in and scores, and the
// snap pulses the preferred hand once, which comes from the preference "controller" (RIGHT without one);
// a left-handed player points with his left hand.
TEST_F(HeadsetInput, APieceSteeredAndDroppedByAHandSnapsInScoresAndPulsesThePreferredHandOnce) {
    using Hand = Korvel::PreferredController;
    struct Case {
        int preference;  // -1: none stored
        Hand preferred;
    };
    for (Case c : {Case{-1, Hand::RIGHT}, Case{2, Hand::LEFT}, Case{0, Hand::NONE}, Case{7, Hand::RIGHT}}) {
        SCOPED_TRACE(c.preference);
        harness = std::make_unique<GameHarness>();
        StartHeadsetHost(c.preference);
        ASSERT_TRUE(UntilHeld());
        EXPECT_EQ(controller()->playerConfiguration.controller, c.preferred);
        PuzzlePiece* piece = held();
        const std::int32_t before = Score();
        engine::World::Scope scope(world());
        // The pointing hand: the preferred one, the right one without a preference.
        const xr::Hand pointing = c.preferred == Hand::LEFT ? xr::Hand::Left : xr::Hand::Right;
        const xr::Hand other = pointing == xr::Hand::Left ? xr::Hand::Right : xr::Hand::Left;
        const engine::Vector3 from = piece->transform().position(), home = WorldHome(*piece);
        Place(other, home + engine::Vector3{3, 3, 0});
        constexpr int kSteps = 30;
        for (int i = 1; i <= kSteps; ++i) {
            Place(pointing, engine::Vector3::Lerp(from, home, float(i) / kSteps));
            Frame();
        }
        Frames(30);
        Squeeze(pointing);
        EXPECT_TRUE(piece->inPosition.Value());
        EXPECT_GT(Score(), before);
        using Pulses = std::vector<xr::HapticImpulse>;
        const Pulses expected = c.preferred == Hand::NONE
                                    ? Pulses{}
                                    : Pulses{{pointing, PuzzlerController::kSnappedInPulse.amplitude,
                                              PuzzlerController::kSnappedInPulse.duration}};
        EXPECT_EQ(pulses(), expected);
    }
}

TEST_F(HeadsetInput, TheMouseDoesNotDragThePieceOfAHeadsetPlayer) {
    StartHeadsetHost();
    ASSERT_TRUE(UntilHeld());
    PuzzlePiece* piece = held();
    const engine::Vector3 at = piece->transform().localPosition();
    for (int i = 0; i < 10; ++i)
        Frame({MouseMotion(40, -40)});
    EXPECT_EQ(piece->transform().localPosition().x, at.x);
    EXPECT_EQ(piece->transform().localPosition().y, at.y);
}

// The preferred hand's trigger ray: a knocked-out piece in the puzzle box is taken in hand; a panel
// button between the hand and the box is pressed instead, and the piece stays where it is.
TEST_F(HeadsetInput, ATriggerRayPicksAKnockedOutPieceButClicksAButtonInFrontOfItInstead) {
    StartHeadsetHost();
    ASSERT_TRUE(UntilHeld());
    PuzzlePiece* first = held();
    auto parked = [&]() -> PuzzlePiece* {
        for (PuzzlePiece* p : world().FindObjectsOfType<PuzzlePiece>()) {
            if (p->parked() && p != held())
                return p;
        }
        return nullptr;
    };
    ASSERT_TRUE(h().Until([&] { return parked() != nullptr; }, 10));
    engine::World::Scope scope(world());
    PuzzlePiece* boxed = parked();
    const engine::Vector3 box = boxed->transform().position();
    const engine::Vector3 in = {0, 0, 1};  // from the player's side
    Place(xr::Hand::Right, box - in * 5, in);
    // A part of the box that is no piece, in the way: the trigger does nothing.
    engine::GameObject& wall = world().CreateObject("Box wall");
    wall.SetLayer(puzzle::kPuzzleBoxContainerLayer);
    wall.transform().SetPosition(box - in * 2);
    wall.AddComponent<physics::BoxCollider>().SetSize({1, 1, 0.1f});
    Frames(2);
    Squeeze(xr::Hand::Right);
    Frames(2);
    EXPECT_EQ(held(), first);
    // Nothing in the way: the hand picks it.
    world().DestroyImmediate(wall);
    Frames(2);
    Squeeze(xr::Hand::Right);
    Frames(2);
    ASSERT_NE(held(), first);
    ASSERT_NE(held(), nullptr);
    PuzzlePiece* picked = held();
    EXPECT_EQ(picked->transform().parent(), boxed->transform().parent()) << "a piece of the player's own box";

    // The settings button of the player's panel in the room, between the hand and the box.
    ASSERT_TRUE(h().Until([&] { return parked() != nullptr; }, 10));
    const engine::Vector3 next = parked()->transform().position();
    ui::WorldPanel* panel = controller()->gameObject().GetComponentInChildren<ui::WorldPanel>();
    ASSERT_NE(panel, nullptr);
    const engine::Vector3 button = panel->settingsButton->transform().position();
    const engine::Vector3 towards = (next - button).normalized();
    Place(xr::Hand::Right, button - towards * 2, towards);
    Frames(3);
    Squeeze(xr::Hand::Right);
    Frames(2);
    EXPECT_EQ(panel->settingsButton->clicks, 1);
    EXPECT_TRUE(ui::LocalCanvas(world())->PauseMenu.shown) << "the button did what it does";
    EXPECT_EQ(held(), picked) << "the piece behind the button stays in the box";
}

// Without a preferred side neither hand shows its pointer line nor picks with its trigger; with one, only
// the preferred hand's line shows.
TEST_F(HeadsetInput, OnlyThePreferredHandDrawsItsLineAndPicksNoneWithNone) {
    for (int preference : {0, 1}) {
        SCOPED_TRACE(preference);
        harness = std::make_unique<GameHarness>();
        StartHeadsetHost(preference);
        ASSERT_TRUE(UntilHeld());
        PuzzlePiece* first = held();
        ASSERT_TRUE(h().Until(
            [&] {
                for (PuzzlePiece* p : world().FindObjectsOfType<PuzzlePiece>()) {
                    if (p->parked())
                        return true;
                }
                return false;
            },
            10));
        engine::World::Scope scope(world());
        PuzzlePiece* boxed = nullptr;
        for (PuzzlePiece* p : world().FindObjectsOfType<PuzzlePiece>())
            boxed = p->parked() ? p : boxed;
        const engine::Vector3 in = {0, 0, 1};
        for (xr::Hand hand : xr::kHands)
            Place(hand, boxed->transform().position() - in * 5, in);
        Frames(2);
        Squeeze(xr::Hand::Left);
        Frames(2);
        EXPECT_EQ(held(), first) << "each hand hears its own controller's trigger alone";
        Squeeze(xr::Hand::Right);
        Frames(2);
        const PuzzlerController& c = *controller();
        EXPECT_FALSE(c.leftHand->lineRenderer->enabled()) << "the left hand is never preferred here";
        EXPECT_EQ(c.rightHand->lineRenderer->enabled(), preference == 1);
        EXPECT_EQ(held() != first, preference == 1) << "only a preferred hand picks";
    }
}

// In a client, each player's root is there; only the local player's listens to the devices.
TEST(RemoteRoots, AnotherRootInTheClientHasNoActionsAndIgnoresLocalInput) {
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    GameHarness h;
    const Sets client = {{"useTestServer", "true"},
                         {"testServerListenPort", "9400"},
                         {"mode", "BATTLE"},
                         {"clientAccessKey", "input-key"}};
    h.Start("server", "Server",
            {{"useTestServer", "true"},
             {"testServerListenPort", "9400"},
             {"serverListenAddress", "127.0.0.1"},
             {"clientAccessKey", "input-key"}},
            {"-players", "2", "-mode", "BATTLE"});
    h.Seconds(0.2);
    Process& a = h.Start("a", "Client", client);
    Process& b = h.Start("b", "Client", client);
    auto roots = [](Process& p) { return p.world->FindObjectsOfType<Puzzlers>(); };
    ASSERT_TRUE(h.Until([&] { return roots(a).size() == 2 && roots(b).size() == 2; }, 30));
    for (Process* p : {&a, &b}) {
        int listening = 0;
        for (Puzzlers* r : roots(*p)) {
            auto* manager = r->gameObject().GetComponent<Korvel::InputManager>();
            ASSERT_NE(manager, nullptr);
            EXPECT_EQ(manager->controls() != nullptr, r->IsLocalPlayer());
            listening += manager->controls() ? 1 : 0;
        }
        EXPECT_EQ(listening, 1);
    }
}

}  // namespace
