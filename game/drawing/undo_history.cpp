/*
 * Stores whole canvases as a stack bounded at kUndoLevels: a sixth Push discards the oldest, and
 * Pop hands over the newest or nullptr.
 */
#include "drawing/undo_history.h"

namespace pendrix {

void UndoHistory::Push(std::span<const Color32> pixels) {
    levels_.push_back(std::make_shared<const std::vector<Color32>>(pixels.begin(), pixels.end()));
    while (levels_.size() > kUndoLevels)
        levels_.pop_front();
}

UndoHistory::Snapshot UndoHistory::Pop() {
    if (levels_.empty()) return nullptr;
    Snapshot last = std::move(levels_.back());
    levels_.pop_back();
    return last;
}

}  // namespace pendrix
