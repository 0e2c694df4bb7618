// The room feed as the waiting room and the game show it: a card with the feed's rows and, at
// its foot, a chat field that is there while `chatOpen` says the local player may type into it.
#pragma once

#include <functional>

#include "chat/feed_panel.h"
#include "platform/toolkit.h"

namespace pendrix {

struct FeedView {
    FeedPanel* panel = nullptr;
    InputField* chat = nullptr;
};

// Shows and hides the chat field as `open` says, every frame.
class ChatFieldSwitch : public Component {
  public:
    Ref<InputField> field;
    std::function<bool()> open;
    void Update() override;
};

// A card of `size` centred at `at` under `parent`. `chatOpen` unset: no chat field.
FeedView BuildFeedView(Runtime& rt, GameObject& parent, Vec2 at, Vec2 size,
                       std::function<bool()> chatOpen, const char* placeholder = "Say something");

}  // namespace pendrix
