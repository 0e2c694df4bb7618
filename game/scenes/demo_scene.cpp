/*
 * Builds a small playable screen and answers its three inputs. BuildDemo creates the widgets,
 * stores references to the ones that change in a DemoScript on the root object, and then connects
 * the button, the guess field and the pen slider to that script's handlers. The handlers write
 * their results back into the labels and start the effects. The picture to guess is painted in
 * code, pixel by pixel, so the scene loads no image for it.
 */
#include "scenes/demo_scene.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "scenes/scene_kit.h"

namespace pendrix {

namespace {

using kit::Hex;
using namespace kit::palette;

// The demo's own colours beside the shared palette.
const Color kGood = Hex(0x5DD39E);
const Color kMiss = Hex(0xFF8A80);

// Kept in lower case, because OnGuess lowers the guess before comparing it with this.
constexpr const char* kAnswer = "house";

// A child's drawing of a house on a hill under the sun: what the demo asks to guess.
std::shared_ptr<Sprite> PaintDrawing() {
    // Painted back to front with row 0 at the bottom: sky, sun, hill, then the house over them.
    // Changing the order would hide parts of the picture.
    constexpr int w = 240, h = 150;
    auto texture = std::make_shared<Texture>(w, h);
    // Drops pixels outside the texture, so a shape may run over the border without a check of its
    // own.
    auto put = [&](int x, int y, Color32 c) {
        if (x >= 0 && y >= 0 && x < w && y < h) texture->SetPixel(x, y, c);
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // t runs from 0 at the bottom to just under 1 at the top, which takes red from 0.99 to
            // about 0.87 and leaves a light blue sky.
            float t = static_cast<float>(y) / h;
            put(x, y, ToColor32({0.99f - 0.12f * t, 0.99f - 0.04f * t, 1.0f, 1}));
        }
    // Sun with rays.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float dx = x - 192.0f, dy = y - 116.0f, d = std::sqrt(dx * dx + dy * dy);
            float angle = std::atan2(dy, dx);
            // The sine of six times the angle peaks in size twelve times round the circle, so the
            // ring between radius 22 and 32 is cut into twelve narrow rays.
            bool ray = d > 22 && d < 32 && std::fabs(std::sin(angle * 6)) > 0.93f;
            if (d < 18 || ray) put(x, y, {255, 196, 61, 255});
        }
    // Hill.
    for (int x = 0; x < w; ++x) {
        // The edge of the hill waves between about 32 and 52 pixels high, and its top two rows get
        // the darker green.
        int top = static_cast<int>(42 + 10 * std::sin(x / 34.0));
        for (int y = 0; y < top; ++y)
            put(x, y, y > top - 3 ? Color32{72, 160, 88, 255} : Color32{107, 203, 119, 255});
    }
    // House, roof, door and window.
    for (int y = 44; y < 86; ++y)
        for (int x = 58; x < 118; ++x)
            put(x, y, {232, 93, 117, 255});
    for (int y = 86; y < 114; ++y) {
        // The roof narrows upward: half is 36 at y 86, which overhangs the walls, and 1 at y 113.
        int half = (114 - y) * 36 / 28;
        for (int x = 88 - half; x <= 88 + half; ++x)
            put(x, y, {142, 59, 70, 255});
    }
    for (int y = 44; y < 68; ++y)
        for (int x = 80; x < 96; ++x)
            put(x, y, {120, 72, 40, 255});
    for (int y = 70; y < 80; ++y)
        for (int x = 100; x < 112; ++x)
            put(x, y,
                (x == 105 || y == 74) ? Color32{255, 255, 255, 255} : Color32{120, 190, 255, 255});
    // Comes after the last pixel is written, so that the sprite is made from the finished picture.
    texture->Apply();
    return Sprite::Create(texture);
}

// Works byte by byte. The unsigned char parameter matters: passing a negative char to std::tolower
// is undefined.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Strips spaces and tabs at both ends. Text made of nothing else gives an empty string, which
// OnGuess takes as no guess.
std::string Trimmed(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return {};
    size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

void BuildDemo(Runtime& runtime) {
    EnableUi(runtime);
    auto& root = runtime.CreateObject("DemoCanvas");
    auto& script = root.AddComponent<DemoScript>();
    kit::MakeImage(runtime, "Background", &root, {0, 0},
                   {Screen::kReferenceWidth, Screen::kReferenceHeight}, kBackground);

    script.txtTitle = &kit::MakeLabel(runtime, "txtTitle", &root, {0, 282}, {900, 110}, "Pendrix",
                                      88, kTitle, true);
    kit::MakeLabel(runtime, "txtTagline", &root, {0, 212}, {900, 44},
                   "Draw it. Guess it. Score it.", 30, kSoft);

    // Left card: the picture to guess.
    auto& left = kit::MakeImage(runtime, "PictureCard", &root, {-310, -45}, {560, 440}, kCard, 28)
                     .gameObject();
    kit::MakeImage(runtime, "Frame", &left, {0, 34}, {496, 316}, Hex(0xFFFFFF), 12);
    auto& drawing = kit::MakeImage(runtime, "imgDrawing", &left, {0, 34}, {480, 300}, {1, 1, 1, 1});
    drawing.sprite = PaintDrawing();
    drawing.preserveAspect = true;
    script.imgDrawing = &drawing;
    kit::MakeLabel(runtime, "txtQuestion", &left, {0, -172}, {500, 44}, "What is it?", 32, kTitle,
                   true);

    // Right card: the button and the guess field.
    auto& right =
        kit::MakeImage(runtime, "PlayCard", &root, {310, -45}, {560, 440}, kCard, 28).gameObject();
    auto& play = kit::MakeButton(runtime, "btnPlay", &right, {0, 128}, {340, 100}, "Play", kAccent,
                                 kAccentText, 44);
    auto& tween = play.gameObject().AddComponent<TweenScale>();
    tween.from = {1, 1, 1};
    tween.to = {1.18f, 1.18f, 1};
    tween.duration = 0.12f;
    tween.curve = Curve::EaseOut;
    // The return run must not start another one, so the direction is tested first. The listener
    // holds a Ref to the tween and does nothing once that is empty.
    tween.onFinished.AddListener([t = Ref<TweenScale>(&tween)] {
        // A pop: grow, then settle back.
        if (t && t->forward()) t->PlayReverse();
    });
    auto& burst = kit::Panel(runtime, "burstPlay", &right, {0, 128}).AddComponent<ParticleEffect>();
    burst.duration = 0.7f;
    burst.count = 28;
    burst.colors = {kAccent, kGood, Hex(0x7AA2FF), Hex(0xFF6F91)};
    script.btnPlay = &play;
    script.tweenPlay = &tween;
    script.burstPlay = &burst;
    script.txtClicks =
        &kit::MakeLabel(runtime, "txtClicks", &right, {0, 42}, {500, 44}, "Clicks: 0", 30, kSoft);

    auto& field = kit::MakeField(runtime, "inputGuess", &right, {0, -44}, {470, 78},
                                 "Type a guess, press Enter", 30);
    field.characterLimit = 24;
    script.inputGuess = &field;
    script.txtAnswer =
        &kit::MakeLabel(runtime, "txtAnswer", &right, {0, -114}, {500, 44}, "", 30, kGood, true);
    auto& cheer =
        kit::Panel(runtime, "burstAnswer", &right, {0, -114}).AddComponent<ParticleEffect>();
    cheer.duration = 1.1f;
    cheer.count = 48;
    cheer.speed = 420;
    cheer.particleSize = 14;
    // Copies the palette of the first burst, so this has to follow the assignment to burst.colors.
    cheer.colors = burst.colors;
    script.burstAnswer = &cheer;

    script.txtPen =
        &kit::MakeLabel(runtime, "txtPen", &right, {-150, -180}, {200, 40}, "", 26, kSoft);
    script.txtPen->align = TextAlign::Left;
    auto& pen = kit::Panel(runtime, "sliderPen", &right, {80, -180}).AddComponent<Slider>();
    pen.size = {300, 34};
    pen.color = Hex(0x454B85);
    pen.fillColor = kAccent;
    script.sliderPen = &pen;

    kit::MakeLabel(runtime, "txtFooter", &root, {0, -336}, {900, 32},
                   "1334 \u00d7 750 reference layout \u00b7 mouse, touch and keyboard", 20,
                   Hex(0x7E84B8));

    // The listeners share this reference and test it before each call, so they do nothing when the
    // script is gone.
    Ref<DemoScript> self(&script);
    play.onClick.AddListener([self] {
        if (self) self->OnPlay();
    });
    field.onSubmit.AddListener([self](const std::string& text) {
        if (self) self->OnGuess(text);
    });
    pen.onValueChanged.AddListener([self](float value) {
        if (self) self->OnPenSize(value);
    });
    // Set after the listener is attached, so that the change can reach OnPenSize and fill the pen
    // label, which starts empty. The value 0.4 reads as "Pen size 5".
    pen.SetValue(0.4f);
}

}  // namespace

void DemoScript::OnPlay() {
    // Counted before the widget checks, so the number is right even when the label or an effect is
    // absent.
    ++clicks;
    if (txtClicks) txtClicks->text = "Clicks: " + std::to_string(clicks);
    if (tweenPlay) tweenPlay->PlayForward();
    if (burstPlay) burstPlay->Play();
}

// Judges a guess without regard to outer blanks or case: "  House " is trimmed to "House", lowered
// to "house" and accepted. A blank guess returns early and leaves both the last answer and the
// field as they are.
void DemoScript::OnGuess(const std::string& guess) {
    std::string word = Trimmed(guess);
    if (!txtAnswer || word.empty()) return;
    if (Lower(word) == kAnswer) {
        txtAnswer->text = "Correct! It is a house.";
        txtAnswer->color = kGood;
        if (burstAnswer) burstAnswer->Play();
    } else {
        // Shows the trimmed guess in the player's own capitals, since the lowered text serves just
        // for the comparison.
        txtAnswer->text = "Not " + word + ". Try again!";
        txtAnswer->color = kMiss;
    }
    // Both a right and a wrong guess empty the field, ready for the next one.
    if (inputGuess) inputGuess->text.clear();
}

void DemoScript::OnPenSize(float value) {
    if (txtPen) txtPen->text = "Pen size " + std::to_string(PenWidth(value));
}

int DemoScript::PenWidth(float value) {
    // Rounds to the nearest step, with halves going up: 0 gives 1, 0.5 gives 1 + 5 = 6 and 1 gives
    // 10. The value is not clamped, so callers must keep it within 0..1.
    return 1 + static_cast<int>(std::lround(value * 9));
}

void RegisterDemoScene(Runtime& runtime) {
    // Builds nothing yet; it hands BuildDemo to the runtime under the scene's name.
    runtime.RegisterScene(kDemoScene, BuildDemo);
}

}  // namespace pendrix
