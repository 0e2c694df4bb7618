/*
 * Schedules the scene change through Invoke, so Start returns at once.
 */
#include "frontend/loader_script.h"

namespace pendrix {

void LoaderScript::Start() {
    Invoke("LoadMenu", 2, [this] { runtime().LoadScene(kMenuScene); });
}

}  // namespace pendrix
