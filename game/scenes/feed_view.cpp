/*
 * Builds the feed card and, where chat is wanted, the field at its foot. The builder only prepares
 * hidden, empty rows and gives the FeedPanel its measurements; a ChatFieldSwitch then follows
 * `chatOpen` from frame to frame.
 */
#include "scenes/feed_view.h"

#include "chat/talk_limits.h"
#include "round/room_chat.h"
#include "scenes/scene_kit.h"

namespace pendrix {

namespace {

constexpr float kPad = 12;
constexpr float kFieldHeight = 44;
constexpr int kFontSize = 19;
constexpr float kRowHeight = 24;
// DejaVu Sans Bold at this size: about 0.6 of the size per character, on average, so that
// an estimate of the rows a line takes errs on the side of one more.
constexpr float kCharWidth = kFontSize * 0.62f;

}  // namespace

// An unset `open` counts as closed. The state is compared first, so the field is touched only when
// the answer changes.
void ChatFieldSwitch::Update() {
    if (!field) return;
    bool on = open && open();
    GameObject& object = field->gameObject();
    if (object.activeSelf() == on) return;
    object.SetActive(on);
    if (!on) field->DeactivateInputField();
}

FeedView BuildFeedView(Runtime& rt, GameObject& parent, Vec2 at, Vec2 size,
                       std::function<bool()> chatOpen, const char* placeholder) {
    using namespace kit::palette;
    FeedView view;
    auto& card = kit::MakeImage(rt, "Feed", &parent, at, size, kit::Hex(0x232750), 16);
    card.raycastTarget = false;
    GameObject& root = card.gameObject();
    auto& panel = root.AddComponent<FeedPanel>();
    float width = size.x - 2 * kPad;
    panel.rowHeight = kRowHeight;
    // Rounded down, like the generous character width, to keep the estimate cautious: a width of
    // 276 gives 276 / 11.78, so 23 characters.
    panel.charsPerRow = static_cast<size_t>(width / kCharWidth);
    // Heights are measured from the card's centre. For a card 400 high, bottom is -188, top is 188
    // and fieldTop is -138, which is 6 above the field's upper edge.
    panel.bottom = -size.y / 2 + kPad;
    panel.fieldTop = panel.bottom + kFieldHeight + 6;
    panel.top = size.y / 2 - kPad;
    // Enough rows to cover the card's height, up to kMaxFeedLines: a height of 400 allows 17.
    for (size_t i = 0; i < kMaxFeedLines && i * kRowHeight < size.y; ++i) {
        auto& row = kit::MakeLabel(rt, "Row" + std::to_string(i), &root, {0, 0},
                                   {width, kRowHeight}, "", kFontSize, kTitle);
        row.align = TextAlign::Left;
        row.wrap = true;
        row.gameObject().SetActive(false);
        panel.rows.push_back(&row);
    }
    view.panel = &panel;
    // Without chat, view.chat stays null, so callers must check it.
    if (!chatOpen) return view;

    auto& field = kit::MakeField(rt, "ChatField", &root, {0, -size.y / 2 + kPad + kFieldHeight / 2},
                                 {width, kFieldHeight}, placeholder, 20);
    field.characterLimit = static_cast<int>(kMaxMessageLength);
    field.textColor = kit::Hex(0x21243D);
    Ref<InputField> self(&field);
    Runtime* runtime = &rt;
    field.onSubmit.AddListener([self, runtime](const std::string& text) {
        if (!self) return;
        // The text is cleared only when SendChat returns true; otherwise it stays in the field.
        if (SendChat(*runtime, text)) self->SetTextWithoutNotify("");
    });
    // The switch sits on the card, not on the field, so it is not hidden along with the field and
    // can show it again.
    auto& toggle = root.AddComponent<ChatFieldSwitch>();
    toggle.field = &field;
    toggle.open = std::move(chatOpen);
    panel.field = &field.gameObject();
    view.chat = &field;
    return view;
}

}  // namespace pendrix
