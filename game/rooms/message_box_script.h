// A message box of the pop-up layer: a text on a background with an OK button. It has no timer;
// it stays until OK is tapped or its creator removes it.
#pragma once

#include <string>

#include "platform/engine.h"
#include "platform/toolkit.h"

namespace pendrix {

class MessageBoxScript : public Component {
  public:
    Ref<Label> txtMessage;
    Ref<Image> bgImage;

    void SetMessge(const std::string& text);
    void ButtonOkClicked();
};

}  // namespace pendrix
