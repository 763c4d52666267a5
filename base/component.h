#pragma once

#include "platform/runtime/component.h"

namespace vekt::base {
/// The value of the informative AboutVekt property.
enum TVektAboutInfo { VektAbout };

/// Root of the fiscal library's components; it only adds AboutVekt.
class TVektComponent : public runtime::TComponent {
public:
  using runtime::TComponent::TComponent;

  TVektAboutInfo AboutVekt() const { return aboutVekt_; }
  void SetAboutVekt(TVektAboutInfo value) { aboutVekt_ = value; }

private:
  TVektAboutInfo aboutVekt_ = VektAbout;
};
} // namespace vekt::base
