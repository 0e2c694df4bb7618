// A pointer-hit filter for the widget on the same object: a tap counts as a hit on it only while
// its object is active in the scene hierarchy.
#pragma once

#include "platform/toolkit.h"

namespace pendrix {

class IgnoreUiRaycastWhenInactive : public Component {
  public:
    void Awake() override;
    bool IsRaycastLocationValid() const;
};

}  // namespace pendrix
