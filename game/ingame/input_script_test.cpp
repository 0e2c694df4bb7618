// The custom keyboard: letters, delete, the page switch and where it starts shown or hidden.
#include <gtest/gtest.h>

#include "audio/sound_manager.h"
#include "ingame/input_field_without_keyboard.h"
#include "ingame/input_script.h"
#include "platform/toolkit.h"

namespace pendrix {
namespace {

class KeyboardTest : public ::testing::Test {
  protected:
    KeyboardTest() {
        // The runtime shares the fixture's clock, so time passes only when Step advances it.
        runtime = std::make_unique<Runtime>(RuntimeOptions::Simulated(clock));
        scope = std::make_unique<Runtime::Scope>(*runtime);
        sounds = &runtime->CreateObject("SoundManager").AddComponent<SoundManager>();
    }

    // The keyboard as the scene builds it: a field, the letter page and the emoticon page,
    // each page with its scale tween.
    InputScript& Build(PlatformKind kind, bool editor) {
        // Set before the first frame, because InputScript reads the platform in Awake.
        runtime->platform().kind = kind;
        runtime->platform().isEditor = editor;
        GameObject& column = runtime->CreateObject("Column");
        field = &runtime->CreateObject("Field", &column).AddComponent<InputFieldWithoutKeyboard>();
        // Leftover text proves that Start empties the field.
        field->text = "left over";
        GameObject& letters = runtime->CreateObject("Keyboard", &column);
        auto& hide = letters.AddComponent<TweenScale>();
        hide.from = {1, 1, 1};
        hide.to = {0, 0, 0};
        hide.duration = 0.15f;
        GameObject& faces = runtime->CreateObject("KeyboardEmoji", &column);
        auto& show = faces.AddComponent<TweenScale>();
        show.duration = 0.15f;
        auto& input = column.AddComponent<InputScript>();
        input.txtInput = field;
        input.keyboard = &letters;
        input.keyboardEmoji = &faces;
        // One frame runs the pending Awake and then Start; the references above must be in place
        // by then, as Awake hides or shows the pages through them.
        Step();
        return input;
    }

    // Runs at least one frame for a positive time. The 0.3 seconds used below is about 18 frames,
    // twice the 0.15 second page tween, so both pages have come to rest.
    void Step(double seconds = 1.0 / 60) {
        for (double t = 0; t < seconds; t += 1.0 / 60) {
            clock->Advance(1.0 / 60);
            runtime->Frame();
        }
    }

    // Declared first so that it exists when the constructor body hands it to the runtime; the
    // scope comes after the runtime so that it is destroyed before it.
    std::shared_ptr<SimClock> clock = std::make_shared<SimClock>();
    std::unique_ptr<Runtime> runtime;
    std::unique_ptr<Runtime::Scope> scope;
    SoundManager* sounds = nullptr;
    InputField* field = nullptr;
};

TEST_F(KeyboardTest, LettersAppendAndDeleteClicksOnlyWhenThereIsSomethingToDelete) {
    InputScript& input = Build(PlatformKind::Linux, false);
    EXPECT_EQ(field->text, "") << "the field starts empty";
    EXPECT_EQ(field->keyboardType, KeyboardType::None);

    // Deleting from an empty field returns before the sound is played.
    input.DeleteLetter();
    EXPECT_EQ(field->text, "");
    EXPECT_EQ(sounds->CountPlayed(SoundType::KeyboardClick), 0u);

    // The last letter is one character of two bytes, which the delete below must remove whole.
    for (const char* letter : {"c", "a", "f", "\xC3\xA9"})
        input.AddLetter(letter);
    EXPECT_EQ(field->text, "caf\xC3\xA9");
    EXPECT_EQ(sounds->CountPlayed(SoundType::KeyboardClick), 0u) << "letters make no sound";

    // Delete takes a whole character, not a byte of it.
    input.DeleteLetter();
    EXPECT_EQ(field->text, "caf");
    EXPECT_EQ(sounds->CountPlayed(SoundType::KeyboardClick), 1u);

    // The field holds 3 characters: "e" brings it to the limit of 4, and "s" would make 5 and is
    // refused.
    field->characterLimit = 4;
    input.AddLetter("e");
    input.AddLetter("s");
    EXPECT_EQ(field->text, "cafe") << "the field's limit holds for the keys too";
}

TEST_F(KeyboardTest, SwitchingPagesClicksEachTimeAndSwapsTheTwoPages) {
    InputScript& input = Build(PlatformKind::Linux, false);
    GameObject& letters = *input.keyboard;
    GameObject& faces = *input.keyboardEmoji;
    EXPECT_EQ(faces.localScale, (Vec3{0, 0, 0}));

    // The emoticon page starts at scale zero, so the first switch plays both tweens forward and
    // the next one plays them in reverse.
    input.ShowEmojiKeyboard();
    Step(0.3);
    EXPECT_EQ(faces.localScale, (Vec3{1, 1, 1}));
    EXPECT_EQ(letters.localScale, (Vec3{0, 0, 0}));

    input.ShowEmojiKeyboard();
    Step(0.3);
    EXPECT_EQ(faces.localScale, (Vec3{0, 0, 0}));
    EXPECT_EQ(letters.localScale, (Vec3{1, 1, 1}));

    // An emoticon key goes back to the letters, even with no local player to send it.
    input.ShowEmojiKeyboard();
    Step(0.3);
    // No GameScript exists in this runtime, so nothing is sent and only the page switch remains.
    input.PlayEmoji(4);
    Step(0.3);
    EXPECT_EQ(letters.localScale, (Vec3{1, 1, 1}));
    // Three direct switches and the one made inside PlayEmoji give 4 clicks.
    EXPECT_EQ(sounds->CountPlayed(SoundType::KeyboardClick), 4u);
}

TEST_F(KeyboardTest, LetterPageStartsHiddenOnPhonesOnly) {
    struct Case {
        PlatformKind kind;
        bool editor;
        bool shown;
        bool editorLine;
    };
    // The editor flag outweighs the phone kind: an iPhone in the editor shows the letter page and
    // logs the line, while Linux outside the editor shows it without logging.
    const Case cases[] = {
        {PlatformKind::Android, false, false, false},
        {PlatformKind::IPhonePlayer, false, false, false},
        {PlatformKind::IPhonePlayer, true, true, true},
        {PlatformKind::Linux, true, true, true},
        {PlatformKind::Linux, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.kind) << " editor " << c.editor);
        // The cases share one runtime and its log, so only lines added after this point count for
        // the current case.
        size_t before = runtime->log().lines().size();
        InputScript& input = Build(c.kind, c.editor);
        EXPECT_EQ(input.keyboard->activeSelf(), c.shown);
        EXPECT_EQ(input.keyboard->localScale, c.shown ? (Vec3{1, 1, 1}) : (Vec3{0, 0, 0}));
        EXPECT_EQ(input.keyboardEmoji->localScale, (Vec3{0, 0, 0}));
        bool logged = false;
        for (size_t i = before; i < runtime->log().lines().size(); ++i)
            logged |= runtime->log().lines()[i] == "We are running this from inside of the editor!";
        EXPECT_EQ(logged, c.editorLine);

        input.ShowCustomKeyboard(false);
        EXPECT_FALSE(input.keyboard->activeSelf());
        // Zeroed by hand to show that showing the keyboard restores its scale as well as its
        // active state.
        input.keyboard->localScale = {0, 0, 0};
        input.ShowCustomKeyboard(true);
        EXPECT_TRUE(input.keyboard->activeSelf());
        EXPECT_EQ(input.keyboard->localScale, (Vec3{1, 1, 1}));
        // Takes the whole column with its field and pages, so the next case builds on an empty
        // runtime.
        runtime->Destroy(input.gameObject());
        Step();
    }
}

}  // namespace
}  // namespace pendrix
