/*
 * Drives a World frame by frame and checks when component callbacks run, how objects activate,
 * spawn and die, and how scenes replace one another. Recorder components write their life-cycle
 * calls to a shared Journal and count their updates, and the tests compare both after stepping.
 * Some effects come at once, such as Awake on an active object, while Start, queued scene loads
 * and OnDestroy are looked for after a frame. The last test builds its own World to check
 * transform arithmetic.
 */
#include <engine/LogCapture.h>
#include <engine/World.h>

#include <gtest/gtest.h>

#include "support/TempDir.h"

#include "support/WorldStepper.h"

#include <string>
#include <vector>

namespace {

using engine::GameObject;
using engine::World;

// Keeps calls in the order they happen across the recorders that share it, so one comparison
// checks both which calls came and their sequence.
struct Journal {
    std::vector<std::string> entries;
    void Add(const std::string& s) { entries.push_back(s); }
};

// Life-cycle calls go to the journal, but Update and FixedUpdate just raise counters. That keeps
// journal.entries.back() meaningful after many frames, because per-frame calls do not bury the
// last life-cycle entry.
class Recorder : public engine::Component {
  public:
    Recorder(Journal& j, std::string name) : j_(j), name_(std::move(name)) {}
    void Awake() override { j_.Add(name_ + ".Awake"); }
    void OnEnable() override { j_.Add(name_ + ".OnEnable"); }
    void Start() override { j_.Add(name_ + ".Start"); }
    void Update() override { ++updates; }
    void FixedUpdate() override { ++fixedUpdates; }
    void OnDisable() override { j_.Add(name_ + ".OnDisable"); }
    void OnDestroy() override { j_.Add(name_ + ".OnDestroy"); }
    int updates = 0;
    int fixedUpdates = 0;

  private:
    // Held by reference, so the journal must live until OnDestroy has run.
    Journal& j_;
    std::string name_;
};

class LifecycleTest : public ::testing::Test {
  protected:
    Journal journal;  // outlives the World, whose teardown still writes to it
    // Declared before the world because the world's initializer calls it; members are initialized
    // in this order and destroyed in reverse.
    testing_support::WorldStepper stepper;
    std::unique_ptr<World> world = stepper.MakeWorld("w");

    void SetUp() override {
        // Gives the tests an active scene before they create objects. LoadSceneNow takes effect
        // within the call, unlike LoadScene, which waits for the frame.
        world->scenes().Register("Empty", [](World&) {});
        world->scenes().LoadSceneNow("Empty");
    }
};

TEST_F(LifecycleTest, CallsTheLifeCycleInOrderAndUpdatesOnlyWhileEnabled) {
    GameObject& o = world->CreateObject("o");
    auto& r = o.AddComponent<Recorder>(journal, "r");
    // Awake and OnEnable have already run when AddComponent returns; Start waits for the first
    // frame.
    EXPECT_EQ(journal.entries, (std::vector<std::string>{"r.Awake", "r.OnEnable"}));
    stepper.Frame();
    EXPECT_EQ(journal.entries.back(), "r.Start");
    EXPECT_EQ(r.updates, 1);
    r.SetEnabled(false);
    stepper.Frame();
    EXPECT_EQ(r.updates, 1);
    r.SetEnabled(true);
    stepper.Frame();
    EXPECT_EQ(r.updates, 2);
    // Counted after a disable and enable, which must not bring a second Start.
    EXPECT_EQ(std::count(journal.entries.begin(), journal.entries.end(), "r.Start"), 1) << "Start runs once";
    world->Destroy(o);
    // Destroy hides the object from Find immediately, while OnDestroy and the object count are
    // checked after the next frame.
    EXPECT_NE(world->Find("o"), &o) << "a destroyed object is no longer found";
    stepper.Frame();
    EXPECT_EQ(journal.entries.back(), "r.OnDestroy");
    EXPECT_EQ(world->ObjectCount(), 0u);
}

TEST_F(LifecycleTest, FixedUpdateRunsAtTheFixedStepOfGameTime) {
    auto& r = world->CreateObject("o").AddComponent<Recorder>(journal, "r");
    stepper.Frame();  // Start
    // Frames of 0.01 s are shorter than the fixed step, so about every second frame takes one: 1.0
    // / 0.02 = 50. The tolerance of 1 allows for rounding at either end.
    stepper.Seconds(1.0, 0.01);
    EXPECT_NEAR(r.fixedUpdates, 50, 1);  // 0.02 s steps
    world->time().timeScale = 0;
    int before = r.fixedUpdates;
    stepper.Seconds(1.0);
    EXPECT_EQ(r.fixedUpdates, before) << "a paused game takes no physics steps";
}

TEST_F(LifecycleTest, AComponentLeavesAndRejoinsAnUpdateListAndTheChoiceOutlastsADisable) {
    auto& r = world->CreateObject("o").AddComponent<Recorder>(journal, "r");
    auto& other = world->CreateObject("p").AddComponent<Recorder>(journal, "p");
    stepper.Frame();  // Start
    r.SetReceivesFixedUpdate(false);
    r.SetReceivesUpdate(false);
    // Baselines are taken after the two switches, so anything r gains from here on is a call it
    // should not have received.
    const int fixedBefore = r.fixedUpdates, updatesBefore = r.updates, otherBefore = other.fixedUpdates;
    stepper.Seconds(0.2);
    EXPECT_EQ(r.fixedUpdates, fixedBefore);
    EXPECT_EQ(r.updates, updatesBefore);
    EXPECT_GT(other.fixedUpdates, 0) << "the others in the list still run";
    r.SetEnabled(false);
    r.SetEnabled(true);
    stepper.Seconds(0.2);
    EXPECT_EQ(r.fixedUpdates, fixedBefore) << "enabling again does not undo the choice";
    r.SetReceivesFixedUpdate(true);
    r.SetReceivesFixedUpdate(true);  // twice is once
    stepper.Seconds(0.2);
    // The other recorder ran through three spans of 0.2 s and r through the last one alone. At
    // 0.02 s a step that is about 30 against 10, hence the division by 3. Had the repeated call
    // above listed r twice, it would have gained about 20.
    EXPECT_NEAR(r.fixedUpdates - fixedBefore, (other.fixedUpdates - otherBefore) / 3, 1);
    EXPECT_EQ(r.updates, updatesBefore) << "each call is chosen on its own";
}

TEST_F(LifecycleTest, InactiveObjectsWakeWhenActivatedAndChildrenFollowTheirParent) {
    GameObject& parent = world->CreateObject("parent");
    GameObject& child = world->CreateObject("child");
    child.transform().SetParent(&parent.transform());
    // Deactivated before the component is added, so the child is inactive through its parent
    // although its own flag was not touched.
    parent.SetActive(false);
    child.AddComponent<Recorder>(journal, "c");
    EXPECT_TRUE(journal.entries.empty()) << "no Awake on an inactive object";
    EXPECT_FALSE(child.activeInHierarchy());
    EXPECT_EQ(world->Find("child"), nullptr);
    // Activation delivers the Awake that was held back, then OnEnable, without waiting for a
    // frame.
    parent.SetActive(true);
    EXPECT_EQ(journal.entries, (std::vector<std::string>{"c.Awake", "c.OnEnable"}));
    parent.SetActive(false);
    EXPECT_EQ(journal.entries.back(), "c.OnDisable");
    world->Destroy(parent);
    stepper.Frame();
    EXPECT_EQ(journal.entries.back(), "c.OnDestroy");
    EXPECT_EQ(world->ObjectCount(), 0u) << "children are destroyed with their parent";
}

TEST_F(LifecycleTest, TemplatesWakeTheirComponentsOnlyOnceBuilt) {
    // Looks for its sibling in Awake. It is added before the Recorder below, so it finds one only
    // if Awake waits until the whole builder has run.
    struct NeedsSibling : engine::Component {
        bool sawSibling = false;
        void Awake() override { sawSibling = gameObject().GetComponent<Recorder>() != nullptr; }
    };
    auto& tmpl = world->templates().Register("Thing", [&](GameObject& o) {
        o.AddComponent<NeedsSibling>();
        o.AddComponent<Recorder>(journal, "r");
    });
    // The optional second argument places the copy. Each copy takes the name under which the
    // template was registered.
    GameObject& a = world->Instantiate(tmpl, {1, 2, 3});
    GameObject& b = world->Instantiate(tmpl);
    EXPECT_NE(&a, &b);
    EXPECT_EQ(a.name(), "Thing");
    EXPECT_EQ(a.transform().position(), engine::Vector3(1, 2, 3));
    EXPECT_TRUE(a.GetComponent<NeedsSibling>()->sawSibling);
}

TEST_F(LifecycleTest, SceneLoadsReplaceTheSceneButKeepObjectsMarkedToStay) {
    world->scenes().Register("Next", [](World& w) { w.CreateObject("made by Next"); });
    GameObject& stays = world->CreateObject("stays");
    // Marks the object so that the scene change below passes it by; "goes" is left unmarked for
    // contrast.
    world->DontDestroyOnLoad(stays);
    stays.AddComponent<Recorder>(journal, "stays");
    world->CreateObject("goes").AddComponent<Recorder>(journal, "goes");
    std::vector<std::string> events;
    auto a = world->scenes().sceneLoaded.Subscribe(
        [&](engine::Scene& s) { events.push_back("loaded " + s.name()); });
    auto b = world->scenes().sceneUnloaded.Subscribe(
        [&](engine::Scene& s) { events.push_back("unloaded " + s.name()); });

    world->scenes().LoadScene("Next");
    EXPECT_NE(world->Find("goes"), nullptr) << "the load happens at the end of the frame";
    stepper.Frame();
    EXPECT_EQ(world->Find("goes"), nullptr);
    EXPECT_NE(world->Find("stays"), nullptr);
    EXPECT_NE(world->Find("made by Next"), nullptr);
    EXPECT_EQ(world->scenes().activeScene().name(), "Next");
    // The old scene is reported as unloaded before the new one is reported as loaded.
    EXPECT_EQ(events, (std::vector<std::string>{"unloaded Empty", "loaded Next"}));

    engine::log::Capture capture;
    // An unregistered name is logged during the call itself, and the following frame leaves the
    // active scene as it was.
    world->scenes().LoadScene("Nowhere");
    EXPECT_TRUE(capture.Contains("Nowhere"));
    stepper.Frame();
    EXPECT_EQ(world->scenes().activeScene().name(), "Next");
}

TEST_F(LifecycleTest, AFailingComponentIsLoggedAndTheFrameGoesOn) {
    struct Throws : engine::Component {
        void Update() override { throw std::runtime_error("boom"); }
    };
    world->CreateObject("bad").AddComponent<Throws>();
    auto& r = world->CreateObject("good").AddComponent<Recorder>(journal, "r");
    engine::log::Capture capture;
    stepper.Frame();
    stepper.Frame();
    EXPECT_TRUE(capture.Contains("boom"));
    // Two frames give two updates, so the exception in the other component cost this one nothing.
    EXPECT_EQ(r.updates, 2);
}

TEST_F(LifecycleTest, SharedInstancesBelongToTheirWorld) {
    auto other = stepper.MakeWorld("other");
    int a = 1, b = 2;
    // The slot is looked up by type, so both worlds can hold an int without seeing each other's.
    world->SetShared(&a);
    other->SetShared(&b);
    EXPECT_EQ(*world->Shared<int>(), 1);
    EXPECT_EQ(*other->Shared<int>(), 2);
    {
        // Makes the other world the one World::Current() returns for the length of the block.
        World::Scope scope(*other);
        EXPECT_EQ(*World::Current().Shared<int>(), 2);
    }
    // The pointer passed is compared with the stored one: this world holds &a, so &b clears
    // nothing.
    world->ClearShared(&b);
    EXPECT_NE(world->Shared<int>(), nullptr) << "only the instance itself clears its slot";
    world->ClearShared(&a);
    EXPECT_EQ(world->Shared<int>(), nullptr);
}

TEST(Transform, ComposesParentsAndKeepsWorldPlaceWhenReparented) {
    World world({.name = "t",
                 .clock = std::make_shared<engine::VirtualClock>(),
                 .dataDir = testing_support::FreshTempDir("transform")});
    GameObject& parent = world.CreateObject("p");
    GameObject& child = world.CreateObject("c");
    parent.transform().SetLocalPosition({10, 0, 0});
    parent.transform().SetLocalRotation(engine::Quaternion::Euler(0, 90, 0));
    parent.transform().SetLocalScale({2, 2, 2});
    // With false the child keeps its local values and so moves with the parent; with true, further
    // down, it keeps its world position.
    child.transform().SetParent(&parent.transform(), false);
    child.transform().SetLocalPosition({1, 0, 0});
    // Scale comes first, then rotation, then translation: (1, 0, 0) doubles to (2, 0, 0), a 90
    // degree turn about Y makes it (0, 0, -2), and the parent's position gives (10, 0, -2).
    engine::Vector3 p = child.transform().position();
    EXPECT_NEAR(p.x, 10, 1e-4);
    EXPECT_NEAR(p.z, -2, 1e-4);
    child.transform().SetParent(nullptr, true);
    EXPECT_NEAR(child.transform().position().z, -2, 1e-4);
    // A transform that is its own parent would make the hierarchy a loop, so the call throws.
    EXPECT_THROW(parent.transform().SetParent(&parent.transform()), std::invalid_argument);
}

}  // namespace
