// The program's own flags; the rest is left for the settings.
#include <gtest/gtest.h>

#include "app/app_options.h"
#include "platform/engine.h"

namespace pendrix {
namespace {

// Mixes both spellings of the flags with settings in between, to show that taking a value neither
// swallows nor reorders its neighbours. --relay and its address reach rest as two separate
// arguments.
TEST(AppOptionsTest, OwnFlagsAreTakenAndTheRestIsLeftInOrder) {
    std::string error;
    auto options =
        ParseAppOptions({"--relay", "ws://127.0.0.1:9093", "--frames=120", "--profile", "/tmp/p1",
                         "--screenshot", "shot.png", "--api", "x", "--join=Den"},
                        &error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->frames, 120);
    EXPECT_EQ(options->screenshot, "shot.png");
    EXPECT_EQ(options->join, "Den");
    EXPECT_FALSE(options->headless);
    EXPECT_EQ(options->rest, (std::vector<std::string>{"--relay", "ws://127.0.0.1:9093",
                                                       "--profile", "/tmp/p1", "--api", "x"}));
}

TEST(AppOptionsTest, MalformedFlagsAreRefusedWithAReason) {
    // The cases cover a missing value, a word for a number, a number below 1, trailing letters, a
    // screenshot without a window and an empty room name.
    const std::vector<std::vector<std::string>> cases = {
        {"--frames"},       {"--frames", "ten"}, {"--frames", "0"},
        {"--frames", "5x"}, {"--screenshot"},    {"--headless", "--screenshot", "a.png"},
        {"--join"},         {"--join="},
    };
    for (const auto& args : cases) {
        // Fresh for each case, so a reason left by an earlier one cannot satisfy the check below.
        std::string error;
        EXPECT_FALSE(ParseAppOptions(args, &error)) << args.back();
        EXPECT_FALSE(error.empty());
    }
}

TEST(AppOptionsTest, UsageListsTheFlagsAndTheSettings) {
    std::string usage = AppUsage();
    for (const char* flag : {"--headless", "--frames", "--screenshot", "--join", "--help"})
        EXPECT_NE(usage.find(flag), std::string::npos) << flag;
    // Walks the table itself, so a setting added later is checked too.
    for (const auto& setting : SettingsTable())
        EXPECT_NE(usage.find(std::string(setting.name)), std::string::npos) << setting.name;
}

}  // namespace
}  // namespace pendrix
