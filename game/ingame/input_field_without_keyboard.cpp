#include "ingame/input_field_without_keyboard.h"

namespace pendrix {

// Set before the field's first focus can happen, whatever the scene gave it.
void InputFieldWithoutKeyboard::Awake() {
    keyboardType = KeyboardType::None;
    shouldHideMobileInput = true;
    InputField::Awake();
}

}  // namespace pendrix
