// The canvas as it was before each of the last few undoable steps (a stroke, a fill, a clear),
// newest last. A snapshot is a whole picture; it is never changed once taken, so a copy of the
// history (what a guesser keeps beside the canvas a picture text will be compared with) shares
// the pixels instead of copying them.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <span>
#include <vector>

#include "platform/engine.h"

namespace pendrix {

// Levels of undo: enough to take back a few slips; each level of the 1024 x 576 canvas is
// 2.3 MB.
inline constexpr size_t kUndoLevels = 5;

class UndoHistory {
  public:
    using Snapshot = std::shared_ptr<const std::vector<Color32>>;

    // Keeps the picture before a step; the oldest level goes when the history is full.
    void Push(std::span<const Color32> pixels);
    // The picture before the last step, taken off the history; nullptr when there is none.
    Snapshot Pop();
    void Clear() { levels_.clear(); }
    size_t size() const { return levels_.size(); }
    bool empty() const { return levels_.empty(); }

  private:
    std::deque<Snapshot> levels_;
};

}  // namespace pendrix
