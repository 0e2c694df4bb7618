// The start-up scene's one job: the menu, two seconds after the scene starts.
#pragma once

#include "platform/engine.h"

namespace pendrix {

inline constexpr const char* kMenuScene = "Menu";

class LoaderScript : public Component {
  public:
    void Start() override;
};

}  // namespace pendrix
