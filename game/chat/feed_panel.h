// The feed as a screen shows it: the newest lines at the bottom of a column of row labels,
// each line wrapped over as many rows as it needs, coloured by its kind, and the muted players'
// lines left out. The scene makes the labels and places the panel; this fills them whenever
// the log changes.
#pragma once

#include <cstdint>
#include <vector>

#include "chat/feed_log.h"
#include "platform/engine.h"
#include "platform/toolkit.h"

namespace pendrix {

class FeedPanel : public Component {
  public:
    // Set up with the scene: the row labels (one per line shown at most), the height of one
    // row of text, how many characters fit on a row, and where the lowest line ends.
    std::vector<Ref<Label>> rows;
    float rowHeight = 26;
    size_t charsPerRow = 40;
    float bottom = 0;
    float top = 200;
    // A field under the rows (the chat field): while it shows, the lowest line ends at
    // fieldTop instead.
    Ref<GameObject> field;
    float fieldTop = 0;

    void Update() override;
    // Rows a line of `text` takes (at least one).
    size_t RowsFor(const std::string& text) const;
    static Color ColourOf(FeedLine::Kind kind);

  private:
    uint64_t shown_ = UINT64_MAX;
    bool fieldShown_ = false;
};

}  // namespace pendrix
