// The demo screen: a title, a picture to guess, a button that pops when pressed and counts its
// clicks, a guess field that answers on Enter and a pen-size slider. It runs the whole path from
// the window to the widgets and back, headless or in a window.
#pragma once

#include <string>

#include "platform/toolkit.h"

namespace pendrix {

inline constexpr const char* kDemoScene = "Demo";

// Registers the scene "Demo" with the runtime.
void RegisterDemoScene(Runtime& runtime);

class DemoScript : public Component {
  public:
    Ref<Label> txtTitle;
    Ref<Label> txtClicks;
    Ref<Label> txtAnswer;
    Ref<Button> btnPlay;
    Ref<TweenScale> tweenPlay;
    Ref<ParticleEffect> burstPlay;
    Ref<ParticleEffect> burstAnswer;
    Ref<InputField> inputGuess;
    Ref<Image> imgDrawing;
    Ref<Slider> sliderPen;
    Ref<Label> txtPen;
    int clicks = 0;

    // Bound to btnPlay.
    void OnPlay();
    // Bound to the guess field's submit.
    void OnGuess(const std::string& guess);
    // Bound to the pen slider.
    void OnPenSize(float value);
    // Pen width 1..10 for a slider value 0..1.
    static int PenWidth(float value);
};

}  // namespace pendrix
