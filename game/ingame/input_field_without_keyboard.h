// A text field that never opens the device's own keyboard when it is focused: it is filled by
// the game's custom keyboard (and a physical keyboard, where there is one).
#pragma once

#include "platform/toolkit.h"

namespace pendrix {

class InputFieldWithoutKeyboard : public InputField {
  public:
    void Awake() override;
};

}  // namespace pendrix
