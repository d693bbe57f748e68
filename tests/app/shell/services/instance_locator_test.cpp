// InstanceLocator: binding by the static type named at the call, overriding, the refusal of a
// second binding, lookups of unbound types, unbinding and forgetting a destroyed object.
#include "app/shell/services/instance_locator.h"

#include <gtest/gtest.h>

namespace kavro {
namespace {

// Each test uses its own key types, since the registry lives for the whole process.
struct Base {
  virtual ~Base() = default;
};
struct Derived : Base {};

template <int N>
struct Controller {
  int id = 0;
};

TEST(InstanceLocator, OverrideReplacesTheBoundInstance) {
  Controller<1> first{1}, second{2};
  ASSERT_TRUE(InstanceLocator::Bind(&first, true).ok());
  ASSERT_TRUE(InstanceLocator::Bind(&second, true).ok());
  EXPECT_TRUE(InstanceLocator::IsBound<Controller<1>>());
  EXPECT_EQ(InstanceLocator::Get<Controller<1>>(), &second);
}

TEST(InstanceLocator, SecondBindWithoutOverrideFailsAndKeepsTheFirst) {
  Controller<2> first{1}, second{2};
  ASSERT_TRUE(InstanceLocator::Bind(&first, false).ok());
  auto again = InstanceLocator::Bind(&second, false);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.message(), "An instance of type Controller<2> is already bound.");
  EXPECT_EQ(InstanceLocator::Get<Controller<2>>(), &first);
}

TEST(InstanceLocator, NamespacedTypeIsNamedWithoutItsNamespaces) {
  Derived a, b;
  ASSERT_TRUE(InstanceLocator::Bind<Derived>(&a, false).ok());
  EXPECT_EQ(InstanceLocator::Bind<Derived>(&b, false).message(),
            "An instance of type Derived is already bound.");
  InstanceLocator::Unbind<Derived>(nullptr);
}

TEST(InstanceLocator, KeyIsTheStaticTypeNotTheRunTimeType) {
  Derived object;
  ASSERT_TRUE(InstanceLocator::Bind<Base>(&object, true).ok());
  EXPECT_EQ(InstanceLocator::Get<Base>(), &object);
  EXPECT_FALSE(InstanceLocator::IsBound<Derived>());
  EXPECT_EQ(InstanceLocator::Get<Derived>(), nullptr);
  InstanceLocator::Unbind<Base>(nullptr);
}

TEST(InstanceLocator, NeverBoundTypeGivesNull) {
  EXPECT_EQ(InstanceLocator::Get<Controller<3>>(), nullptr);
  EXPECT_FALSE(InstanceLocator::IsBound<Controller<3>>());
}

TEST(InstanceLocator, UnbindRemovesTheEntryWhateverObjectIsPassed) {
  Controller<4> bound, other;
  InstanceLocator::Unbind(&bound);  // not bound: no effect, no failure
  EXPECT_FALSE(InstanceLocator::IsBound<Controller<4>>());

  ASSERT_TRUE(InstanceLocator::Bind(&bound, true).ok());
  InstanceLocator::Unbind(&other);
  EXPECT_FALSE(InstanceLocator::IsBound<Controller<4>>());
  EXPECT_EQ(InstanceLocator::Get<Controller<4>>(), nullptr);
  // The type can be bound again afterwards, even without override.
  EXPECT_TRUE(InstanceLocator::Bind(&other, false).ok());
  InstanceLocator::Unbind(&other);
}

TEST(InstanceLocator, ForgetDropsOnlyTheEntriesOfThatObject) {
  Derived destroyed;
  Controller<5> kept;
  ASSERT_TRUE(InstanceLocator::Bind<Base>(&destroyed, true).ok());
  ASSERT_TRUE(InstanceLocator::Bind<Derived>(&destroyed, true).ok());
  ASSERT_TRUE(InstanceLocator::Bind(&kept, true).ok());

  InstanceLocator::Forget(&destroyed);
  EXPECT_EQ(InstanceLocator::Get<Base>(), nullptr);
  EXPECT_EQ(InstanceLocator::Get<Derived>(), nullptr);
  EXPECT_EQ(InstanceLocator::Get<Controller<5>>(), &kept);

  // A newer instance that replaced the destroyed one is not forgotten with it.
  Controller<5> newer;
  ASSERT_TRUE(InstanceLocator::Bind(&newer, true).ok());
  InstanceLocator::Forget(&kept);
  EXPECT_EQ(InstanceLocator::Get<Controller<5>>(), &newer);
  InstanceLocator::Unbind(&newer);
}

// A controller bound under its second base sits at another address than itself; forgetting it
// with `this` still drops that entry (a controller reached after its end would be a dangling one).
struct SecondBase {
  virtual ~SecondBase() = default;
  int value = 0;
};
struct TwoBases : Base, SecondBase {
  void forgetMe() { InstanceLocator::Forget(this); }
};

TEST(InstanceLocator, ForgetFindsAnObjectBoundUnderAnyOfItsBases) {
  TwoBases controller;
  ASSERT_NE(static_cast<const void*>(static_cast<SecondBase*>(&controller)),
            static_cast<const void*>(&controller));
  ASSERT_TRUE(InstanceLocator::Bind<SecondBase>(&controller, true).ok());
  ASSERT_TRUE(InstanceLocator::Bind<Base>(&controller, true).ok());
  controller.forgetMe();
  EXPECT_EQ(InstanceLocator::Get<SecondBase>(), nullptr);
  EXPECT_EQ(InstanceLocator::Get<Base>(), nullptr);
}

}  // namespace
}  // namespace kavro
