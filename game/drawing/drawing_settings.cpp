/*
 * Turns tool choices into the pen state that Drawable keeps for the whole class, and into small
 * animations of the bar. A colour arrives as hex text, is parsed, gets the current Transparency as
 * its alpha and goes to Drawable::Pen_Colour; SelectPenBrush then puts the pen or the fill brush
 * on the active canvas. The flags isBrush and isFill steer this: without isBrush, SetBrushColor
 * and SetMarkerWidth leave the pen as it is, so a caller coming from the eraser must call
 * SetBrush(true) before it sets a colour.
 */
#include "drawing/drawing_settings.h"

namespace pendrix {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<Color> ParseHtmlColour(std::string_view text) {
    if (text.empty() || text[0] != '#') return std::nullopt;
    text.remove_prefix(1);
    const size_t n = text.size();
    if (n != 3 && n != 4 && n != 6 && n != 8) return std::nullopt;
    const bool shortForm = n <= 4;
    const size_t channels = shortForm ? n : n / 2;
    // Alpha starts at 1, so the forms with 3 or 6 digits, which fill three channels, come out
    // opaque.
    float values[4] = {1, 1, 1, 1};
    for (size_t i = 0; i < channels; ++i) {
        int v;
        if (shortForm) {
            int d = HexDigit(text[i]);
            if (d < 0) return std::nullopt;
            // Times 17 doubles the digit: "f" gives 15 * 17 = 255, the same as "ff", and "8" gives
            // 136, the same as "88".
            v = d * 17;
        } else {
            int hi = HexDigit(text[2 * i]);
            int lo = HexDigit(text[2 * i + 1]);
            if (hi < 0 || lo < 0) return std::nullopt;
            v = hi * 16 + lo;
        }
        values[i] = static_cast<float>(v) / 255.0f;
    }
    return Color{values[0], values[1], values[2], values[3]};
}

void DrawingSettings::Start() {
    // The step up from 1 makes the starting width 2 and also sends it to the pen and animates the
    // indicator.
    penWidth = 1;
    AddMarkerWidth();
    SetBrushColor("#000000");
    if (auto* first = firstColorBtn.get()) SetPinAngle(*first);
}

void DrawingSettings::SetBrushColor(const std::string& hexColor) {
    if (!isBrush) return;
    lastColorSelected = hexColor;
    auto parsed = ParseHtmlColour(hexColor);
    if (!parsed) {
        LogLine("DrawingSettings: not a colour: " + hexColor);
        return;
    }
    Color colour = *parsed;
    colour.a = Transparency;
    pendrix::Drawable::Pen_Colour = colour;
    if (auto* fill = imgFill1.get()) fill->color = colour;
    if (auto* fill = imgFill2.get()) fill->color = colour;
    SelectPenBrush();
}

void DrawingSettings::SetBrush(bool isSetBrush) {
    // Both flags must be set before SetBrushColor runs: it returns at once without isBrush, and
    // its SelectPenBrush would pick the fill again if isFill were still on.
    isBrush = isSetBrush;
    isFill = false;
    if (isBrush && !lastColorSelected.empty()) SetBrushColor(lastColorSelected);
}

void DrawingSettings::SetEraser() {
    isFill = false;
    pendrix::Drawable::Pen_Colour = Color{1, 1, 1, Transparency};
    SelectPenBrush();
}

// Colour channels of 255 clamp to full white when they are written into pixels.
void DrawingSettings::PartialSetEraser() {
    pendrix::Drawable::Pen_Colour = Color{255, 255, 255, 0.5f};
}

void DrawingSettings::SetColor(Color color) {
    pendrix::Drawable::Pen_Colour = color;
    SelectPenBrush();
}

void DrawingSettings::SetMarkerRed() {
    SetColor(Color{1, 0, 0, Transparency});
}
void DrawingSettings::SetMarkerGreen() {
    SetColor(Color{0, 1, 0, Transparency});
}
void DrawingSettings::SetMarkerBlue() {
    SetColor(Color{0, 0, 1, Transparency});
}

void DrawingSettings::SetMarkerColour(Color new_color) {
    pendrix::Drawable::Pen_Colour = new_color;
}

void DrawingSettings::SetTransparency(float amount) {
    Transparency = amount;
    // Changes the pen in hand at once; the stored amount serves the colours chosen later.
    pendrix::Drawable::Pen_Colour->a = amount;
}

void DrawingSettings::SetMarkerWidth(int new_width) {
    if (isBrush) pendrix::Drawable::Pen_Width = new_width;
}

void DrawingSettings::SetMarkerWidth(float new_width) {
    SetMarkerWidth(static_cast<int>(new_width));
}

void DrawingSettings::AddMarkerWidth() {
    if (penWidth <= 5) {
        ++penWidth;
        AnimateIndicator();
    }
    // Sent even when the step was refused at the limit, so a pen that missed steps made in eraser
    // mode catches up with penWidth.
    SetMarkerWidth(penWidth);
}

void DrawingSettings::RemoveMarkerWidth() {
    if (penWidth >= 2) {
        --penWidth;
        AnimateIndicator();
    }
    SetMarkerWidth(penWidth);
}

// Restarting a tween applies its old start value; the current value is put back at once so the
// marker never jumps.
void DrawingSettings::SetPinAngle(GameObject& gameobject) {
    auto* marker = imgSelected.get();
    auto* tween = marker ? marker->GetComponent<TweenPosition>() : nullptr;
    if (!tween) return;
    const Vec3 current = marker->localPosition;
    tween->ResetToBeginning();
    tween->from = current;
    tween->to = gameobject.localPosition;
    marker->localPosition = current;
    tween->PlayForward();
}

void DrawingSettings::ResetCanvas() {
    if (auto* canvas = Drawable.get()) canvas->ResetCanvas();
}

void DrawingSettings::SetFill() {
    // SetBrush clears isFill and selects the pen, so the flag is raised after it and the brush is
    // selected a second time.
    SetBrush(true);
    isFill = true;
    SelectPenBrush();
}

void DrawingSettings::Undo() {
    if (auto* canvas = Drawable.get()) canvas->Undo();
}

void DrawingSettings::ClearCanvas() {
    if (auto* canvas = Drawable.get()) canvas->ClearDrawing();
}

// In fill mode the brush the colour operations re-select is the fill.
void DrawingSettings::SelectPenBrush() {
    // This is the class-wide active canvas, not the member Drawable that Undo and the clears use;
    // with none active the pen values are still set.
    auto* canvas = pendrix::Drawable::drawable->get();
    if (!canvas) return;
    if (isFill)
        canvas->SetFillBrush();
    else
        canvas->SetPenBrush();
}

void DrawingSettings::AnimateIndicator() {
    auto* indicator = imgBrushSize.get();
    auto* tween = indicator ? indicator->GetComponent<TweenScale>() : nullptr;
    if (!tween) return;
    const Vec3 current = indicator->localScale;
    // Taken from penWidth, not from the pen's own width, so the indicator also moves while
    // erasing.
    const float s = IndicatorScale(penWidth);
    tween->ResetToBeginning();
    tween->from = current;
    tween->to = Vec3{s, s, 1};
    indicator->localScale = current;
    tween->PlayForward();
}

}  // namespace pendrix
