/*
 * Awake gives the widget beside it a hit test, which holds a Ref so that a destroyed filter
 * refuses hits instead of dangling.
 */
#include "ingame/ignore_ui_raycast_when_inactive.h"

namespace pendrix {

void IgnoreUiRaycastWhenInactive::Awake() {
    auto* widget = GetComponent<Widget>();
    if (!widget) return;
    widget->acceptsHits = [self = Ref<IgnoreUiRaycastWhenInactive>(this)] {
        return self && self->IsRaycastLocationValid();
    };
}

bool IgnoreUiRaycastWhenInactive::IsRaycastLocationValid() const {
    return gameObject().activeInHierarchy();
}

}  // namespace pendrix
