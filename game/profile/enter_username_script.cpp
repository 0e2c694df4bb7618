#include "profile/enter_username_script.h"

#include "frontend/menu_script.h"

namespace pendrix {

// The panel covers the menu, so the keys go to its field rather than to the header's under it.
void EnterUsernameScript::OnEnable() {
    if (input) input->ActivateInputField();
}

// The panel goes before the check, so that a taken name, whose answer may come at once or
// later, brings it back empty; a name refused here (too short, too long) keeps it up with its
// text to mend. A player never ends up with neither a name nor the panel.
void EnterUsernameScript::btnEnterUsernameTapped() {
    if (!input || input->text.empty()) return;
    MenuScript* menu = MenuScript::instance->get();
    if (!menu) return;
    if (menu->inputUsername) menu->inputUsername->text = input->text;
    gameObject().SetActive(false);
    if (!menu->IsValidUsername()) {
        if (menu->inputUsername) menu->inputUsername->text.clear();
        gameObject().SetActive(true);
    }
}

}  // namespace pendrix
