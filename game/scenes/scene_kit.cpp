/*
 * Builds the widgets of a scene as game objects under a given parent. Each builder gets its object
 * from Panel, directly or through another builder, and sets the fields of the component it adds.
 * Buttons and tags are composed of two objects, a coloured shape and a child label for the
 * caption. The returned reference lets the caller adjust what the parameters leave out.
 */
#include "scenes/scene_kit.h"

namespace pendrix::kit {

GameObject& Panel(Runtime& runtime, std::string name, GameObject* parent, Vec2 at) {
    auto& object = runtime.CreateObject(std::move(name), parent);
    object.localPosition = {at.x, at.y, 0};
    return object;
}

Image& MakeImage(Runtime& runtime, std::string name, GameObject* parent, Vec2 at, Vec2 size,
                 Color color, float cornerRadius) {
    auto& image = Panel(runtime, std::move(name), parent, at).AddComponent<Image>();
    image.size = size;
    image.color = color;
    image.cornerRadius = cornerRadius;
    return image;
}

Label& MakeLabel(Runtime& runtime, std::string name, GameObject* parent, Vec2 at, Vec2 size,
                 std::string text, int fontSize, Color color, bool bold) {
    auto& label = Panel(runtime, std::move(name), parent, at).AddComponent<Label>();
    label.size = size;
    label.text = std::move(text);
    label.fontSize = fontSize;
    label.color = color;
    label.bold = bold;
    return label;
}

Button& MakeButton(Runtime& runtime, std::string name, GameObject* parent, Vec2 at, Vec2 size,
                   std::string caption, Color color, Color textColor, int fontSize) {
    auto& object = Panel(runtime, std::move(name), parent, at);
    auto& button = object.AddComponent<Button>();
    button.size = size;
    button.color = color;
    // Half the height makes the short ends full half circles: a button 80 high gets a radius of
    // 40.
    button.cornerRadius = size.y / 2;
    // The caption copies the button's size at offset zero, so a caller who resizes the button
    // later must resize this child too.
    MakeLabel(runtime, "Text", &object, {0, 0}, size, std::move(caption), fontSize, textColor,
              true);
    return button;
}

Image& MakeTag(Runtime& runtime, std::string name, GameObject* parent, Vec2 at, Vec2 size,
               std::string caption, int fontSize, Color color, Color textColor) {
    auto& tag = MakeImage(runtime, std::move(name), parent, at, size, color, size.y / 2);
    tag.raycastTarget = false;
    MakeLabel(runtime, "Text", &tag.gameObject(), {0, 0}, size, std::move(caption), fontSize,
              textColor, true);
    return tag;
}

GameObject& MakeBotBadge(Runtime& runtime, GameObject* parent, Vec2 at) {
    // At 54 x 24 the tag's corner radius comes out as 12.
    GameObject& badge =
        MakeTag(runtime, "botBadge", parent, at, {54, 24}, "BOT", 15, Hex(0x7AA2FF), Hex(0x14183A))
            .gameObject();
    // Switched off on the tag's own object, which takes the caption child with it; the caller
    // shows both by activating the returned object.
    badge.SetActive(false);
    return badge;
}

InputField& MakeField(Runtime& runtime, std::string name, GameObject* parent, Vec2 at, Vec2 size,
                      std::string placeholder, int fontSize) {
    auto& field = Panel(runtime, std::move(name), parent, at).AddComponent<InputField>();
    field.size = size;
    field.color = {1, 1, 1, 1};
    // Fixed, unlike the buttons' radius, so a taller field keeps the same corners.
    field.cornerRadius = 14;
    field.placeholder = std::move(placeholder);
    field.fontSize = fontSize;
    return field;
}

}  // namespace pendrix::kit
