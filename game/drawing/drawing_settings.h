// The component behind the artist's tool bar. It owns no pixels: it sets the canvas's
// class-wide pen values, re-selects the pen brush, and animates the tool bar's selection marker,
// its two colour fills and its width indicator.
//
// Two modes: brush and eraser; the fill is a brush mode whose press fills an area. In eraser mode
// the colour buttons and the width steps leave the pen alone (the width steps still move penWidth
// and the indicator), and going back to the brush restores the last colour chosen with a colour
// button.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "drawing/drawable.h"
#include "platform/toolkit.h"

namespace pendrix {

// "#RGB", "#RGBA", "#RRGGBB" or "#RRGGBBAA"; nullopt for anything else.
std::optional<Color> ParseHtmlColour(std::string_view text);

class DrawingSettings : public Component {
  public:
    // Alpha given to the colours of SetBrushColor, the three markers and SetEraser.
    float Transparency = 1.0f;
    // The canvas that ResetCanvas clears (the colour operations address Drawable::drawable).
    Ref<pendrix::Drawable> Drawable;
    // The selection marker; carries a TweenPosition and shares its parent with the buttons.
    Ref<GameObject> imgSelected;
    // The colour button selected at start (black).
    Ref<GameObject> firstColorBtn;
    // Tinted with the current brush colour.
    Ref<Image> imgFill1;
    Ref<Image> imgFill2;
    bool isBrush = true;
    std::string lastColorSelected;
    // The width step, 1 to 6.
    int penWidth = 1;
    // The width indicator; carries a TweenScale.
    Ref<GameObject> imgBrushSize;
    // Fill mode (within brush mode): a press fills the area under it with the brush colour, and
    // the colour buttons choose that colour.
    bool isFill = false;

    void Start() override;

    void SetBrushColor(const std::string& hexColor);
    void SetBrush(bool isSetBrush);
    void SetEraser();
    void PartialSetEraser();
    void SetColor(Color color);
    void SetMarkerRed();
    void SetMarkerGreen();
    void SetMarkerBlue();
    void SetMarkerColour(Color new_color);
    void SetTransparency(float amount);
    void SetMarkerWidth(int new_width);
    void SetMarkerWidth(float new_width);
    void AddMarkerWidth();
    void RemoveMarkerWidth();
    void SetPinAngle(GameObject& gameobject);
    void ResetCanvas();
    // The fill in hand, in the last colour chosen with a colour button.
    void SetFill();
    // Takes back the canvas's last step.
    void Undo();
    // The artist's clear (the tool bar asks first): one step, which Undo takes back.
    void ClearCanvas();

    // The indicator's scale for a width step.
    static float IndicatorScale(int width) { return 0.5f + 0.1f * static_cast<float>(width); }

  private:
    void SelectPenBrush();
    void AnimateIndicator();
};

}  // namespace pendrix
