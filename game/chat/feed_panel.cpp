/*
 * Lays the log's lines out from the newest upwards, one label a line, until the labels or the
 * height run out. Update does this only when the log's version or the field's visibility differs
 * from what it last drew; RowsFor gives each line its height.
 */
#include "chat/feed_panel.h"

#include <algorithm>

#include "text/unicode.h"

namespace pendrix {

Color FeedPanel::ColourOf(FeedLine::Kind kind) {
    switch (kind) {
        case FeedLine::Kind::Close:
            return {1.0f, 0.72f, 0.3f, 1};  // the accent: only the guesser sees it
        case FeedLine::Kind::Guessed:
            return {0.45f, 0.88f, 0.55f, 1};
        case FeedLine::Kind::Joined:
        case FeedLine::Kind::Left:
        case FeedLine::Kind::Notice:
            return {0.72f, 0.74f, 0.94f, 1};
        case FeedLine::Kind::Word:
        case FeedLine::Kind::Points:
            return {0.55f, 0.8f, 1.0f, 1};
        case FeedLine::Kind::Chat:
        case FeedLine::Kind::Guess:
            break;
    }
    return {1, 1, 1, 1};
}

size_t FeedPanel::RowsFor(const std::string& text) const {
    size_t units = text::Utf16Length(text);
    // Rounds up: at 40 characters a row, 40 units take one row and 41 take (41 + 39) / 40 = 2. An
    // empty line still takes one.
    return std::max<size_t>(1, (units + charsPerRow - 1) / std::max<size_t>(1, charsPerRow));
}

void FeedPanel::Update() {
    const FeedLog& log = FeedLog::Of(runtime());
    bool fieldShown = field && field->activeSelf();
    if (log.version() == shown_ && fieldShown == fieldShown_) return;
    shown_ = log.version();
    fieldShown_ = fieldShown;
    const auto& lines = log.lines();
    float y = fieldShown ? fieldTop : bottom;
    size_t row = 0;
    for (auto it = lines.rbegin(); it != lines.rend() && row < rows.size(); ++it) {
        if (log.IsMuted(it->actor) &&
            (it->kind == FeedLine::Kind::Chat || it->kind == FeedLine::Kind::Guess))
            continue;
        float height = static_cast<float>(RowsFor(it->text)) * rowHeight;
        // Stops at the first line that does not fit, so no older, shorter line appears above a
        // gap.
        if (y + height > top) break;
        Label* label = rows[row++].get();
        if (!label) continue;
        label->text = it->text;
        label->color = ColourOf(it->kind);
        label->bold = it->kind == FeedLine::Kind::Guessed || it->kind == FeedLine::Kind::Close;
        label->size.y = height;
        // y is the line's lower edge, so the label is centred half its height above it.
        label->gameObject().localPosition.y = y + height / 2;
        label->gameObject().SetActive(true);
        y += height;
    }
    for (; row < rows.size(); ++row)
        if (rows[row]) rows[row]->gameObject().SetActive(false);
}

}  // namespace pendrix
