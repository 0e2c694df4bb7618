// Sits on the emoticon animations: their sound event calls PlaySound with the emoticon's sound.
#pragma once

#include "platform/engine.h"

namespace pendrix {

class AnimationScript : public Component {
  public:
    void PlaySound(int ID);
};

}  // namespace pendrix
