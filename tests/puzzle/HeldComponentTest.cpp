/*
 * Checks that HeldComponent, which keeps the result of a component lookup, still answers as a
 * fresh lookup would. One holder is kept through a whole test while the object around it changes,
 * so an answer kept too long shows up as a wrong pointer. The first test adds and destroys
 * components and asks about a second object; the second moves a child between parents.
 */
#include "puzzle/HeldComponent.h"

#include <engine/World.h>

#include <gtest/gtest.h>

#include "support/WorldStepper.h"

namespace {

using engine::GameObject;
using puzzle::HeldComponent;

// An interface that is not itself a component, so the lookup has to find it through the concrete
// types. SeatA and SeatB both offer it, which lets one object have two matching components.
class Seat {
  public:
    virtual ~Seat() = default;
};
class SeatA : public engine::Component, public Seat {};
class SeatB : public engine::Component, public Seat {};
class Other : public engine::Component {};

// The held answer must be GetComponent's whatever happened to the object since: components added after
// it, the held one destroyed, another object asked.
TEST(HeldComponent, AnswersAsGetComponentAcrossChangesOfTheObject) {
    testing_support::WorldStepper stepper;
    auto world = stepper.MakeWorld("held");
    engine::World::Scope scope(*world);
    GameObject& a = world->CreateObject("a");
    GameObject& b = world->CreateObject("b");
    a.AddComponent<Other>();
    HeldComponent<Seat> held;
    // Other is no Seat, so this is a miss on an object that does have a component.
    EXPECT_EQ(held.Get(a), nullptr);
    auto& first = a.AddComponent<SeatA>();
    EXPECT_EQ(held.Get(a), static_cast<Seat*>(&first)) << "a miss is not held";
    auto& second = a.AddComponent<SeatB>();
    EXPECT_EQ(held.Get(a), static_cast<Seat*>(&first)) << "a later component does not come first";
    EXPECT_FALSE(held.IsOn(b));
    EXPECT_EQ(held.Get(b), nullptr) << "held for one object, asked of another";
    // The question about b came in between and found nothing; a must still get its first seat.
    EXPECT_EQ(held.Get(a), static_cast<Seat*>(&first));

    world->Destroy(first);
    // The answers are checked only after a Tick has followed the Destroy; nothing here covers the
    // time between the two.
    world->Tick();
    EXPECT_FALSE(held.IsOn(a));
    EXPECT_EQ(held.Get(a), static_cast<Seat*>(&second)) << "the destroyed one is not answered";
    world->Destroy(second);
    world->Tick();
    EXPECT_EQ(held.Get(a), nullptr);
}

TEST(HeldComponent, InAncestorsFollowsTheObjectToItsNewRoot) {
    testing_support::WorldStepper stepper;
    auto world = stepper.MakeWorld("ancestors");
    engine::World::Scope scope(*world);
    GameObject& rootA = world->CreateObject("rootA");
    GameObject& rootB = world->CreateObject("rootB");
    GameObject& child = world->CreateObject("child");
    auto& seatA = rootA.AddComponent<SeatA>();
    auto& seatB = rootB.AddComponent<SeatB>();
    child.transform().SetParent(&rootA.transform(), false);
    HeldComponent<Seat> held;
    EXPECT_EQ(puzzle::HeldInAncestors(held, child.transform()), static_cast<Seat*>(&seatA));
    child.transform().SetParent(&rootB.transform(), false);
    EXPECT_EQ(puzzle::HeldInAncestors(held, child.transform()), static_cast<Seat*>(&seatB));
    // Without a parent only the child itself is left to search, and it has no Seat.
    child.transform().SetParent(nullptr, false);
    EXPECT_EQ(puzzle::HeldInAncestors(held, child.transform()), nullptr);
}

}  // namespace
