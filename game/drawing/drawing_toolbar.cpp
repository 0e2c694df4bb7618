/*
 * Builds the tool bar as one object carrying a DrawingSettings, with child widgets whose taps call
 * it. The listeners hold a Ref to the settings and check it on each tap, doing nothing if it
 * yields null. The builder also hands the marker, the fills and the indicator to the settings,
 * which move and tint them; DrawingSettings::Start uses these fields, so they must be filled
 * before it runs. ToolbarMarks watches isBrush on every update and shows either the colour marker
 * or the eraser frame.
 */
#include "drawing/drawing_toolbar.h"

#include <string>

namespace pendrix {

namespace {

constexpr Color kBarColour{0.16f, 0.17f, 0.20f, 0.92f};
constexpr Color kButtonColour{0.30f, 0.32f, 0.36f, 1};
constexpr Color kMarkerColour{1, 1, 1, 1};
constexpr Color kToolInHandColour{1.0f, 0.72f, 0.2f, 1};
constexpr Color kTextColour{1, 1, 1, 1};
constexpr float kColourButton = 44;
constexpr float kColourSpacing = 52;
// Twelve buttons 52 apart put the last centre at -472 + 11 * 52 = 100, with its right edge at 122.
// The brush begins at 172 - 30 = 142, so a wider palette or spacing soon runs into it.
constexpr float kFirstColourX = -472;

template <class W>
W& AddWidget(Runtime& runtime, GameObject& parent, const std::string& name, Vec3 position,
             Vec2 size, Color colour) {
    GameObject& object = runtime.CreateObject(name, &parent);
    object.localPosition = position;
    auto& widget = object.AddComponent<W>();
    widget.size = size;
    widget.color = colour;
    return widget;
}

// The button must already have its widget, since the caption takes its size from it.
Label& AddCaption(Runtime& runtime, GameObject& button, std::string caption, int fontSize) {
    auto& label = AddWidget<Label>(runtime, button, "Label", {0, 0, 0},
                                   button.GetComponent<Widget>()->size, kTextColour);
    label.text = std::move(caption);
    label.fontSize = fontSize;
    label.bold = true;
    return label;
}

Button& AddButton(Runtime& runtime, GameObject& parent, const std::string& name, float x, Vec2 size,
                  Color colour, std::function<void()> onClick) {
    auto& button = AddWidget<Button>(runtime, parent, name, {x, 0, 0}, size, colour);
    // The colour buttons pass an empty function and add their listener afterwards, because it
    // needs a reference to the finished button.
    if (onClick) button.onClick.AddListener(std::move(onClick));
    return button;
}

}  // namespace

DrawingSettings& BuildDrawingToolbar(Runtime& runtime, GameObject& parent, Drawable* canvas) {
    auto& bar =
        AddWidget<Image>(runtime, parent, "DrawingToolbar", {0, 0, 0}, kToolbarSize, kBarColour);
    bar.cornerRadius = 16;
    GameObject& root = bar.gameObject();
    auto& settings = root.AddComponent<DrawingSettings>();
    settings.Drawable = canvas;

    // Created before the colour buttons so that it is drawn under them, as their frame.
    const Vec3 firstColour{kFirstColourX, 0, 0};
    // 54 units square behind buttons of 44, which leaves a rim of 5 on each side.
    auto& marker = AddWidget<Image>(runtime, root, "Selected", firstColour,
                                    {kColourButton + 10, kColourButton + 10}, kMarkerColour);
    marker.cornerRadius = 10;
    marker.raycastTarget = false;
    auto& slide = marker.gameObject().AddComponent<TweenPosition>();
    slide.duration = 0.2f;
    // Equal ends keep the marker in place if the tween plays before SetPinAngle has given it a
    // target.
    slide.from = slide.to = firstColour;
    settings.imgSelected = &marker.gameObject();

    const Ref<DrawingSettings> tools(&settings);
    for (size_t i = 0; i < kPalette.size(); ++i) {
        const std::string hex(kPalette[i]);
        const float x = kFirstColourX + kColourSpacing * static_cast<float>(i);
        auto& button = AddButton(runtime, root, "Color" + std::to_string(i), x,
                                 {kColourButton, kColourButton}, *ParseHtmlColour(hex), {});
        // A colour tap while erasing means "draw with this": back to the brush first, since
        // SetBrushColor alone does nothing in eraser mode.
        button.onClick.AddListener([tools, hex, self = Ref<GameObject>(&button.gameObject())] {
            auto* t = tools.get();
            if (!t) return;
            // Has to come before SetBrushColor. It restores the previous colour for a moment, and
            // the next call replaces that with this button's.
            if (!t->isBrush) t->SetBrush(true);
            t->SetBrushColor(hex);
            if (auto* target = self.get()) t->SetPinAngle(*target);
        });
        // The palette's first entry has to stay the colour that DrawingSettings::Start selects, as
        // the marker is sent to this button at start.
        if (i == 0) settings.firstColorBtn = &button.gameObject();
    }

    auto& brush = AddButton(runtime, root, "Brush", 172, {60, 60}, kButtonColour, [tools] {
        if (auto* t = tools.get()) t->SetBrush(true);
    });
    auto& fill1 = AddWidget<Image>(runtime, brush.gameObject(), "Fill", {0, 0, 0}, {34, 34},
                                   Color{0, 0, 0, 1});
    fill1.cornerRadius = 17;
    // The fill covers the middle of the brush button and must not take the taps meant for it.
    fill1.raycastTarget = false;
    settings.imgFill1 = &fill1;

    // Under the eraser, as its frame while it is the tool in hand.
    auto& eraserFrame =
        AddWidget<Image>(runtime, root, "EraserFrame", {240, 0, 0}, {84, 80}, kToolInHandColour);
    eraserFrame.cornerRadius = 14;
    eraserFrame.raycastTarget = false;
    // Hidden at first because isBrush starts as true; ToolbarMarks shows it later.
    eraserFrame.gameObject().SetActive(false);

    auto& eraser =
        AddButton(runtime, root, "Eraser", 240, {64, 60}, Color{0.95f, 0.95f, 0.95f, 1}, [tools] {
            if (auto* t = tools.get()) {
                // Both calls are needed: the first stops colour and width changes from reaching
                // the pen, the second makes the pen white.
                t->SetBrush(false);
                t->SetEraser();
            }
        });
    AddCaption(runtime, eraser.gameObject(), "Eraser", 14).color = Color{0.2f, 0.2f, 0.2f, 1};

    auto& minus = AddButton(runtime, root, "Minus", 314, {44, 44}, kButtonColour, [tools] {
        if (auto* t = tools.get()) t->RemoveMarkerWidth();
    });
    AddCaption(runtime, minus.gameObject(), "-", 30);

    auto& indicator =
        AddWidget<Image>(runtime, root, "BrushSize", {362, 0, 0}, {44, 44}, Color{0, 0, 0, 1});
    indicator.cornerRadius = 22;
    indicator.raycastTarget = false;
    // The scale for penWidth 1, which is 0.6. Start then steps to 2, and the indicator grows from
    // here to 0.7.
    const float startScale = DrawingSettings::IndicatorScale(1);
    indicator.gameObject().localScale = {startScale, startScale, 1};
    auto& grow = indicator.gameObject().AddComponent<TweenScale>();
    grow.duration = 0.15f;
    grow.from = grow.to = indicator.gameObject().localScale;
    settings.imgBrushSize = &indicator.gameObject();
    // The indicator doubles as the second colour fill, so it shows the pen's width and colour
    // together.
    settings.imgFill2 = &indicator;

    auto& plus = AddButton(runtime, root, "Plus", 410, {44, 44}, kButtonColour, [tools] {
        if (auto* t = tools.get()) t->AddMarkerWidth();
    });
    AddCaption(runtime, plus.gameObject(), "+", 30);

    auto& clear =
        AddButton(runtime, root, "Clear", 472, {64, 48}, Color{0.75f, 0.22f, 0.2f, 1}, [tools] {
            if (auto* t = tools.get()) t->ResetCanvas();
        });
    AddCaption(runtime, clear.gameObject(), "Clear", 16);

    // Sits on the bar itself and not on the marker or the frame, since it has to keep updating
    // while either of them is inactive.
    auto& marks = root.AddComponent<ToolbarMarks>();
    marks.tools = &settings;
    marks.colourMarker = &marker.gameObject();
    marks.eraserFrame = &eraserFrame.gameObject();
    return settings;
}

void ToolbarMarks::Update() {
    const DrawingSettings* t = tools.get();
    if (!t) return;
    // Compared first, so that SetActive is called only when the mode has changed. The frame's test
    // is the reverse, as it must be active exactly when isBrush is false.
    if (GameObject* marker = colourMarker.get(); marker && marker->activeSelf() != t->isBrush)
        marker->SetActive(t->isBrush);
    if (GameObject* frame = eraserFrame.get(); frame && frame->activeSelf() == t->isBrush)
        frame->SetActive(!t->isBrush);
}

}  // namespace pendrix
