/*
 * Sets the box's text and, on OK, destroys the whole box object.
 */
#include "rooms/message_box_script.h"

namespace pendrix {

void MessageBoxScript::SetMessge(const std::string& text) {
    if (txtMessage) txtMessage->text = text;
}

void MessageBoxScript::ButtonOkClicked() {
    runtime().Destroy(gameObject());
}

}  // namespace pendrix
