// The painted profile pictures and the final scores row that shows them.
#include <gtest/gtest.h>

#include <set>

#include "profile/profile_images.h"
#include "profile/rank_item_script.h"
#include "round/game_engine.h"

namespace pendrix {
namespace {

// Each picture's encoded PNG bytes serve as its identity: two pictures with equal pixels would
// fall together in the set and leave it smaller than the list.
TEST(ProfileImages, TwelveDistinctRoundPicturesAndADefault) {
    auto images = MakeProfileImages();
    ASSERT_EQ(images.size(), static_cast<size_t>(kProfileImageCount));
    std::set<std::vector<uint8_t>> distinct;
    for (auto& image : images) {
        const Texture& t = *image->texture;
        ASSERT_EQ(t.width(), kProfileImageSize);
        ASSERT_EQ(t.height(), kProfileImageSize);
        EXPECT_EQ(t.GetPixel(0, 0).a, 0) << "round: the corners are clear";
        // At (64, 32) of 128 by 128 the disc must be fully opaque, so a blank canvas cannot pass
        // on its clear corners alone.
        EXPECT_EQ(t.GetPixel(kProfileImageSize / 2, kProfileImageSize / 4).a, 255);
        distinct.insert(EncodePNG(t));
    }
    EXPECT_EQ(distinct.size(), images.size());

    auto fallback = DefaultProfileImage();
    EXPECT_EQ(distinct.count(EncodePNG(*fallback->texture)), 0u);
    // Valid numbers are 1 to 12, so 0, -1 and 13 lie just outside both ends and must give the
    // default.
    for (int number : {0, -1, kProfileImageCount + 1})
        EXPECT_EQ(EncodePNG(*ProfilePicture(images, number)->texture),
                  EncodePNG(*fallback->texture))
            << number;
    // Pointers are compared here, not pixels: the list's own sprite must come back, number 1 from
    // index 0 and number 12 from index 11.
    EXPECT_EQ(ProfilePicture(images, 1), images[0]);
    EXPECT_EQ(ProfilePicture(images, kProfileImageCount), images.back());
}

class RankRowTest : public ::testing::Test {
  protected:
    RankRowTest() {
        runtime = std::make_unique<Runtime>(RuntimeOptions::Simulated());
        scope = std::make_unique<Runtime::Scope>(*runtime);
        // The context only as the holder of the pictures: kept inactive, it never goes online.
        GameObject& context = runtime->CreateObject("GameEngine");
        context.SetActive(false);
        auto& engine = context.AddComponent<GameEngine>();
        engine.profileImages = MakeProfileImages();
        // SetValues finds the pictures through this instance, so it must be set before a row is
        // filled.
        GameEngine::instance = &engine;
    }

    RankItemScript& Row() {
        GameObject& object = runtime->CreateObject("Row");
        auto& row = object.AddComponent<RankItemScript>();
        auto label = [&](const char* name) {
            return &runtime->CreateObject(name, &object).AddComponent<Label>();
        };
        auto image = [&](const char* name) {
            return &runtime->CreateObject(name, &object).AddComponent<Image>();
        };
        row.txtRank = label("txtRank");
        row.txtName = label("txtName");
        row.txtScore = label("txtScore");
        row.profileImage = image("profileImage");
        row.bgMine = image("bgMine");
        // Hidden at first, while imgBehindRank stays shown, so a test can tell whether SetMine
        // swapped the two.
        row.bgMine->gameObject().SetActive(false);
        row.imgBehindRank = image("imgBehindRank");
        return row;
    }

    // Declared before scope, which is built on it: members are destroyed in reverse order, so the
    // scope goes first.
    std::unique_ptr<Runtime> runtime;
    std::unique_ptr<Runtime::Scope> scope;
};

TEST_F(RankRowTest, FillsTheRowAndMarksOnlyTheOwnName) {
    runtime->prefs().SetString("Username", "Ada");
    auto& pictures = GameEngine::instance->get()->profileImages;

    RankItemScript& mine = Row();
    mine.SetValues(2, "Ada", 400, 4);
    EXPECT_EQ(mine.txtRank->text, "2");
    EXPECT_EQ(mine.txtName->text, "Ada");
    EXPECT_EQ(mine.txtScore->text, "400");
    // Index 4 becomes picture number 5, which ProfilePicture takes from entry 4 again.
    EXPECT_EQ(mine.profileImage->sprite, pictures[4]);
    EXPECT_TRUE(mine.bgMine->gameObject().activeSelf());
    EXPECT_FALSE(mine.imgBehindRank->gameObject().activeSelf());

    // No picture (number 0, so index -1) and a name that only looks alike.
    RankItemScript& other = Row();
    other.SetValues(3, "ada", 400, -1);
    ASSERT_TRUE(other.profileImage->sprite);
    // Comparing encoded pixels holds whether or not DefaultProfileImage returns the same sprite
    // object each time.
    EXPECT_EQ(EncodePNG(*other.profileImage->sprite->texture),
              EncodePNG(*DefaultProfileImage()->texture));
    EXPECT_FALSE(other.bgMine->gameObject().activeSelf());
    EXPECT_TRUE(other.imgBehindRank->gameObject().activeSelf());
}

}  // namespace
}  // namespace pendrix
