#include "profile/enter_username_script.h"

#include "frontend/menu_script.h"

namespace pendrix {

// The panel covers the menu, so the keys go to its field rather than to the header's under it.
void EnterUsernameScript::OnEnable() {
    if (input) input->ActivateInputField();
}

// The check runs to its end inside IsValidUsername, so a taken name has shown the panel again
// by the time this hides it: the player sees the message over the menu.
void EnterUsernameScript::btnEnterUsernameTapped() {
    if (!input || input->text.empty()) return;
    MenuScript* menu = MenuScript::instance->get();
    if (!menu) return;
    if (menu->inputUsername) menu->inputUsername->text = input->text;
    menu->IsValidUsername();
    gameObject().SetActive(false);
}

}  // namespace pendrix
