/*
 * Creates a TVektComponent under an owner, then checks that its about text matches VektAbout and
 * that the owner finds it by name.
 */
#include <gtest/gtest.h>

#include "base/component.h"

using namespace vekt::base;

TEST(TVektComponent, IsAnOwnedComponentWithItsAboutProperty) {
  vekt::runtime::TComponent owner;
  auto *component = vekt::runtime::CreateComponent<TVektComponent>(owner);
  EXPECT_EQ(component->Owner(), &owner);
  EXPECT_EQ(component->AboutVekt(), VektAbout);
  component->SetAboutVekt(VektAbout);
  component->SetName("VektNFe1");
  EXPECT_EQ(owner.FindComponent("VektNFe1"), component);
}
