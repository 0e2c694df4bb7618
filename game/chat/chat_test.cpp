// The hidden words, the message rate and the feed's bounds.
#include <gtest/gtest.h>

#include "chat/feed_log.h"
#include "chat/hidden_words.h"
#include "chat/message_rate.h"
#include "chat/talk_limits.h"

namespace pendrix {
namespace {

TEST(HiddenWords, MasksWholeWordsAndListedPrefixesOnly) {
    HiddenWords words("# a comment\nheck\ndarn*\n\n  gosh \n*\n");
    EXPECT_EQ(words.size(), 3u);
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"oh heck!", "oh ****!"},
        {"HECK heck Heck", "**** **** ****"},
        {"heckle", "heckle"},            // a whole-word entry hides no longer word
        {"darned darn", "****** ****"},  // a prefix entry does
        {"undarn", "undarn"},
        {"gosh,gosh", "****,****"},
        {"good", "good"},
        {"", ""},
        {"he\xC3\xA9"
         "ck",
         "he\xC3\xA9"
         "ck"},
        // A hidden word in another case form, and an invalid byte beside it, kept as it is.
        {"\xFFGOSH", "\xFF****"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(words.Mask(c.in), c.out) << c.in;
}

TEST(HiddenWords, TheShippedListHidesItsWords) {
    EXPECT_GT(HiddenWords::Shipped().size(), 10u);
    EXPECT_EQ(HideWords("what the Fuck"), "what the ****");
    EXPECT_EQ(HideWords("shitty drawing"), "****** drawing");
    EXPECT_EQ(HideWords("a glass of scotch"), "a glass of scotch");
    EXPECT_EQ(HideWords("Scunthorpe"), "Scunthorpe");
}

TEST(MessageRate, ABurstThenTheRate) {
    MessageRate rate(kMessageBurst, kMessagesPerSecond);
    int taken = 0;
    for (int i = 0; i < 10; ++i)
        taken += rate.Take(7, 100.0);
    EXPECT_EQ(taken, static_cast<int>(kMessageBurst));
    EXPECT_TRUE(rate.Take(8, 100.0));  // another sender has a bucket of its own
    EXPECT_FALSE(rate.Take(7, 100.0 + 1 / kMessagesPerSecond / 2));
    EXPECT_TRUE(rate.Take(7, 100.0 + 1 / kMessagesPerSecond));
    // A clock that steps back gives nothing back.
    EXPECT_FALSE(rate.Take(7, 50.0));
}

TEST(FeedLog, KeepsTheLastLinesAndForgetsTheRoom) {
    FeedLog log;
    log.EnterRoom("a");
    for (size_t i = 0; i < kMaxFeedLines + 5; ++i)
        log.Add({FeedLine::Kind::Chat, 2, std::to_string(i)});
    ASSERT_EQ(log.lines().size(), kMaxFeedLines);
    EXPECT_EQ(log.lines().front().text, "5");
    log.SetMuted(2, true);
    EXPECT_TRUE(log.IsMuted(2));
    log.EnterRoom("a");
    EXPECT_TRUE(log.IsMuted(2));
    log.EnterRoom("b");
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FALSE(log.IsMuted(2));
}

}  // namespace
}  // namespace pendrix
