// Presentation pieces of the menu: the settings panel whose three buttons slide in a second
// after it starts, and a trail that follows the finger while it moves.
#pragma once

#include "platform/engine.h"
#include "platform/toolkit.h"

namespace pendrix {

class menuSettings : public Component {
  public:
    // Each with a TweenPosition that slides it in.
    Ref<GameObject> btn1;
    Ref<GameObject> btn2;
    Ref<GameObject> btn3;

    void Start() override;

  private:
    Task Animate();
};

// Moves its object to the point under the pointer while the pointer is held down (the object
// keeps its depth); otherwise it stays where it is.
class SwipeTrail : public Component {
  public:
    void Update() override;
};

}  // namespace pendrix
