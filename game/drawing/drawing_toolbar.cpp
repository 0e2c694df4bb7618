/*
 * Lays out the artist's tool bar and connects its buttons to one DrawingSettings on the bar's root
 * object. A tap runs a listener that reaches the settings through a Ref and calls them; the
 * settings change the pen or the canvas and animate the marker and the width indicator, whose
 * references are filled in here during the build. ToolbarMarks, on the same root, reads the mode
 * flags each frame and shows the matching frame. Widgets are drawn in the order they are created,
 * so the order of the build matters: frames come before their buttons, and the clear question
 * comes last.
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
constexpr Color kClearColour{0.75f, 0.22f, 0.2f, 1};
// Buttons 40 wide at a spacing of 46 leave gaps of 6. The marker is 48 wide and so stands out by 4
// on each side, still clear of the neighbouring button.
constexpr float kColourButton = 40;
constexpr float kColourSpacing = 46;
// Positions are centres measured from the middle of the bar, which reaches from -512 to 512. The
// twelfth colour lands at -484 + 11 * 46 = 22, so its right edge at 42 stays left of the brush
// frame, which begins at 84 - 36 = 48.
constexpr float kFirstColourX = -484;
constexpr float kBrushX = 84;
constexpr float kFillX = 152;
constexpr float kEraserX = 222;
constexpr float kMinusX = 286;
constexpr float kUndoX = 426;
constexpr float kClearX = 484;

// Creates a child object holding one widget W and sets what the widgets here have in common; the
// position is relative to the parent. The widget is returned so that the caller can add the rest,
// such as corners or text.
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

// The label takes the size of the button's own widget, so the button must already have one. It is
// returned for callers that want another text colour, as the eraser does.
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
    // An empty handler is skipped: the colour buttons and "Clear" add theirs afterwards, because
    // those capture an object that does not exist yet at this call.
    if (onClick) button.onClick.AddListener(std::move(onClick));
    return button;
}

// A frame drawn under a tool button while that tool is in hand.
GameObject& AddToolFrame(Runtime& runtime, GameObject& root, const std::string& name, float x,
                         Vec2 size) {
    auto& frame = AddWidget<Image>(runtime, root, name, {x, 0, 0}, size, kToolInHandColour);
    frame.cornerRadius = 14;
    // The frame is decoration and must not take part in hit testing for taps.
    frame.raycastTarget = false;
    frame.gameObject().SetActive(false);
    return frame.gameObject();
}

// The clear question, above the bar's right end: "Clear the drawing?" with Clear and Keep.
GameObject& AddClearQuestion(Runtime& runtime, GameObject& root,
                             const Ref<DrawingSettings>& tools) {
    // The box is 128 high around y = 118, so its lower edge is at 54, above the bar's top edge at
    // 40.
    auto& box = AddWidget<Image>(runtime, root, "ClearQuestion", {372, 118, 0}, {300, 128},
                                 Color{0.12f, 0.13f, 0.17f, 0.97f});
    box.cornerRadius = 16;
    GameObject& question = box.gameObject();
    auto& text = AddWidget<Label>(runtime, question, "Text", {0, 30, 0}, {280, 40}, kTextColour);
    text.text = "Clear the drawing?";
    text.fontSize = 24;
    text.bold = true;
    // The handlers keep Refs instead of plain references and test them at each tap, so a tap does
    // nothing to an object whose Ref gives null.
    const Ref<GameObject> self(&question);
    auto& yes = AddWidget<Button>(runtime, question, "Yes", {-70, -26, 0}, {120, 52}, kClearColour);
    yes.cornerRadius = 12;
    yes.onClick.AddListener([tools, self] {
        if (auto* t = tools.get()) t->ClearCanvas();
        if (auto* q = self.get()) q->SetActive(false);
    });
    AddCaption(runtime, yes.gameObject(), "Clear", 22);
    auto& no = AddWidget<Button>(runtime, question, "No", {70, -26, 0}, {120, 52}, kButtonColour);
    no.cornerRadius = 12;
    no.onClick.AddListener([self] {
        if (auto* q = self.get()) q->SetActive(false);
    });
    AddCaption(runtime, no.gameObject(), "Keep", 22);
    // Hidden until "Clear" is tapped; both answers hide it again, so the same box serves each
    // time.
    question.SetActive(false);
    return question;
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
    auto& marker = AddWidget<Image>(runtime, root, "Selected", firstColour,
                                    {kColourButton + 8, kColourButton + 8}, kMarkerColour);
    marker.cornerRadius = 10;
    marker.raycastTarget = false;
    // Start and end are the same point, so the tween has nowhere to go until SetPinAngle gives it
    // a target.
    auto& slide = marker.gameObject().AddComponent<TweenPosition>();
    slide.duration = 0.2f;
    slide.from = slide.to = firstColour;
    settings.imgSelected = &marker.gameObject();

    const Ref<DrawingSettings> tools(&settings);
    for (size_t i = 0; i < kPalette.size(); ++i) {
        const std::string hex(kPalette[i]);
        const float x = kFirstColourX + kColourSpacing * static_cast<float>(i);
        // Each palette entry must be a valid colour text, since the parsed result is used without
        // a test. The number in the name is the index into kPalette.
        auto& button = AddButton(runtime, root, "Color" + std::to_string(i), x,
                                 {kColourButton, kColourButton}, *ParseHtmlColour(hex), {});
        // A colour tap while erasing means "draw with this": back to the brush first, since
        // SetBrushColor alone does nothing in eraser mode. With the fill in hand it stays there.
        button.onClick.AddListener([tools, hex, self = Ref<GameObject>(&button.gameObject())] {
            auto* t = tools.get();
            if (!t) return;
            if (!t->isBrush) t->SetBrush(true);
            t->SetBrushColor(hex);
            if (auto* target = self.get()) t->SetPinAngle(*target);
        });
        // DrawingSettings::Start selects "#000000" and moves the marker to this button, so the
        // first palette entry has to stay black for the two to agree.
        if (i == 0) settings.firstColorBtn = &button.gameObject();
    }

    GameObject& brushFrame = AddToolFrame(runtime, root, "BrushFrame", kBrushX, {72, 72});
    auto& brush = AddButton(runtime, root, "Brush", kBrushX, {58, 58}, kButtonColour, [tools] {
        if (auto* t = tools.get()) t->SetBrush(true);
    });
    auto& fill1 = AddWidget<Image>(runtime, brush.gameObject(), "Fill", {0, 0, 0}, {32, 32},
                                   Color{0, 0, 0, 1});
    fill1.cornerRadius = 16;
    // The swatch lies over the middle of the brush button and must let taps through to it.
    fill1.raycastTarget = false;
    settings.imgFill1 = &fill1;

    GameObject& fillFrame = AddToolFrame(runtime, root, "FillFrame", kFillX, {72, 72});
    auto& fill = AddButton(runtime, root, "Fill", kFillX, {58, 58}, kButtonColour, [tools] {
        if (auto* t = tools.get()) t->SetFill();
    });
    AddCaption(runtime, fill.gameObject(), "Fill", 16);

    GameObject& eraserFrame = AddToolFrame(runtime, root, "EraserFrame", kEraserX, {76, 72});
    // Both calls are needed: SetBrush(false) changes the mode but leaves the pen's colour, and
    // SetEraser whitens the pen but leaves isBrush alone.
    auto& eraser = AddButton(runtime, root, "Eraser", kEraserX, {62, 58},
                             Color{0.95f, 0.95f, 0.95f, 1}, [tools] {
                                 if (auto* t = tools.get()) {
                                     t->SetBrush(false);
                                     t->SetEraser();
                                 }
                             });
    AddCaption(runtime, eraser.gameObject(), "Eraser", 14).color = Color{0.2f, 0.2f, 0.2f, 1};

    auto& minus = AddButton(runtime, root, "Minus", kMinusX, {40, 40}, kButtonColour, [tools] {
        if (auto* t = tools.get()) t->RemoveMarkerWidth();
    });
    AddCaption(runtime, minus.gameObject(), "-", 30);

    // Placed at 286 + 44 = 330, halfway between minus at 286 and plus at 374.
    auto& indicator = AddWidget<Image>(runtime, root, "BrushSize", {kMinusX + 44, 0, 0}, {44, 44},
                                       Color{0, 0, 0, 1});
    indicator.cornerRadius = 22;
    indicator.raycastTarget = false;
    // Scale 0.6, matching the initial penWidth of 1; Start then takes the first step and the
    // indicator grows to 0.7.
    const float startScale = DrawingSettings::IndicatorScale(1);
    indicator.gameObject().localScale = {startScale, startScale, 1};
    auto& grow = indicator.gameObject().AddComponent<TweenScale>();
    grow.duration = 0.15f;
    grow.from = grow.to = indicator.gameObject().localScale;
    settings.imgBrushSize = &indicator.gameObject();
    // The same image shows both the width, by its scale, and the brush colour, by its tint.
    settings.imgFill2 = &indicator;

    auto& plus = AddButton(runtime, root, "Plus", kMinusX + 88, {40, 40}, kButtonColour, [tools] {
        if (auto* t = tools.get()) t->AddMarkerWidth();
    });
    AddCaption(runtime, plus.gameObject(), "+", 30);

    auto& undo = AddButton(runtime, root, "Undo", kUndoX, {54, 52}, kButtonColour, [tools] {
        if (auto* t = tools.get()) t->Undo();
    });
    AddCaption(runtime, undo.gameObject(), "Undo", 16);

    auto& clear = AddButton(runtime, root, "Clear", kClearX, {52, 52}, kClearColour, {});
    AddCaption(runtime, clear.gameObject(), "Clear", 16);
    // Made last, so that it is drawn over the bar and takes the taps over the canvas under it.
    GameObject& question = AddClearQuestion(runtime, root, tools);
    clear.onClick.AddListener([ask = Ref<GameObject>(&question)] {
        if (auto* q = ask.get()) q->SetActive(true);
    });

    // Sits on the bar's root so that switching the bar off reaches its OnDisable.
    auto& marks = root.AddComponent<ToolbarMarks>();
    marks.tools = &settings;
    marks.colourMarker = &marker.gameObject();
    marks.brushFrame = &brushFrame;
    marks.fillFrame = &fillFrame;
    marks.eraserFrame = &eraserFrame;
    marks.clearQuestion = &question;
    return settings;
}

// Reads the flags each frame instead of being told, so a mode changed by any route is shown, at
// the latest one frame after the tap.
void ToolbarMarks::Update() {
    const DrawingSettings* t = tools.get();
    if (!t) return;
    auto show = [](const Ref<GameObject>& object, bool on) {
        // SetActive is called just on a change, not on every frame.
        if (GameObject* o = object.get(); o && o->activeSelf() != on) o->SetActive(on);
    };
    // The colour marker goes away while erasing, when the pen has no palette colour. The three
    // conditions below exclude one another and cover every mode, so exactly one tool frame is lit;
    // isFill counts only together with isBrush.
    show(colourMarker, t->isBrush);
    show(brushFrame, t->isBrush && !t->isFill);
    show(fillFrame, t->isBrush && t->isFill);
    show(eraserFrame, !t->isBrush);
}

// A question left open when the turn ended must not greet the next one.
void ToolbarMarks::OnDisable() {
    if (GameObject* q = clearQuestion.get()) q->SetActive(false);
}

}  // namespace pendrix
