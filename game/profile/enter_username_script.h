// The username panel of a first start: a field and a confirm button. The name goes through the
// menu's username check; a taken name brings the panel back, empty, with a message.
#pragma once

#include "platform/engine.h"
#include "platform/toolkit.h"

namespace pendrix {

class EnterUsernameScript : public Component {
  public:
    Ref<InputField> input;

    void OnEnable() override;
    void btnEnterUsernameTapped();
};

}  // namespace pendrix
