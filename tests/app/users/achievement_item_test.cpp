// The achievement badge: colours, date and progress texts, and the flip.
#include "app/users/achievement_item.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/app/users/users_fixture.h"

namespace kavro {
namespace {

using testing::Record;

// Drives one achievement badge and checks what it shows and how it flips. Setup takes a user, an
// optional earned record and an id, and fills the date text either with the date or with progress;
// the flip tests then press the button and advance the runtime's clock. The badge is created while
// the scene loads, so the fixture waits for the load before any test touches it. The same badge
// can be set up again and again, and many tests rely on that.
class BadgeTest : public testing::UsersTest {
 protected:
  void SetUp() override {
    GameData::allWorkouts.list.resize(2);
    GameData::allWorkouts.list[0].id = "b101";
    GameData::allWorkouts.list[0].type = 0;
    GameData::allWorkouts.list[1].id = "k201";
    GameData::allWorkouts.list[1].type = 1;
    rt().scenes().registerScene("Profile", [this](engine::Scene& s) {
      // The pointer is set only when the scene is built, and the scene owns the component. root_
      // is the parent widget, through which a test can hide the badge.
      badge_ = &s.createObject("1W").addComponent<Achievement_ItemViewPresenter>(root_);
    });
    auto op = rt().scenes().loadSceneAsync("Profile");
    ASSERT_TRUE(runtime().runUntil([&] { return op->done; }, 5.0));
  }
  Achievement_ItemViewPresenter& badge() { return *badge_; }
  // No record means not earned, so the text shows progress instead of a date.
  std::string Shows(const User& u, const std::string& id,
                    std::optional<AchievementStat> stat = std::nullopt) {
    badge().Setup(u, stat, id);
    return badge().dateText->text;
  }
  // The date text belongs to the back face, so this turns true half-way through the flip, whereas
  // isButtonOpened changes at the press.
  bool Open() const { return badge_->dateText->activeSelf(); }

  engine::ui::Widget root_{"badges"};
  Achievement_ItemViewPresenter* badge_ = nullptr;
};

TEST_F(BadgeTest, UserWithoutTrainings) {
  const User u;
  // An unknown id reads as 0% too and is no error. The spaces in the expected texts below are part
  // of the format.
  for (const char* id :
       {"1W", "1000W", "3Days", "30Days", "100Punches", "100000Kicks", "NotAnAchievement"})
    EXPECT_EQ(Shows(u, id), "0%") << id;
  EXPECT_EQ(Shows(u, "Traveller"), "Scenery 0/2");
  EXPECT_EQ(Shows(u, "Influencer"), "Share 0/ 10");
  EXPECT_EQ(Shows(u, "ProBoxer"), "Boxing 0% \nKickboxing 0%");
  EXPECT_EQ(badge().achievementBadgeImage->color, Achievement_ItemViewPresenter::kNotEarnedColor);
}

TEST_F(BadgeTest, ProgressTexts) {
  User u;
  u.stats = {Record(2024, 3, 4, "b101", 150, 30), Record(2024, 3, 5, "x"), Record(2024, 3, 5, "x"),
             Record(2024, 3, 6, "x")};
  // With the four records above this makes 24 trainings, of which 9 are boxing and 12 kickboxing;
  // "x" isn't in the catalogue and has no sport. The added dates lie at least a month apart, so
  // they can't lengthen the run of days.
  for (int i = 0; i < 8; ++i) u.stats.push_back(Record(2010 + i, 1, 1, "b101"));
  for (int i = 0; i < 12; ++i) u.stats.push_back(Record(2010 + i, 2, 1, "k201"));
  u.mapsVisited = {"99_Beach"};
  u.timesShared = 3;
  struct Case {
    const char* id;
    const char* text;
  };
  const Case cases[] = {
      {"7Days", "29%"},        // 2 / 7, a second training on Tuesday restarts the run
      {"1000Punches", "15%"},  // 0.15 × 100 written without a fraction
      {"100Punches", "150%"},  // progress is not capped
      {"200Kicks", "15%"},
      {"50W", "48%"},  // 24 / 50
      {"ProBoxer", "Boxing 90% \nKickboxing 100%"},
      {"Traveller", "Scenery 1/2"},
      {"Influencer", "Share 3/ 10"},
  };
  for (const Case& c : cases) EXPECT_EQ(Shows(u, c.id), c.text) << c.id;
}

TEST_F(BadgeTest, EarnedShowsTodayOrTheDate) {
  const User u;
  setNow(2024, 3, 5);
  EXPECT_EQ(Shows(u, "1W", AchievementStat{"1W", 2024, 3, 5}), "Today");
  EXPECT_EQ(badge().achievementBadgeImage->color, Achievement_ItemViewPresenter::kEarnedColor);
  // The text is worked out in Setup against the clock at that moment, so each change of date needs
  // a new Setup before it shows.
  setNow(2024, 3, 6);
  EXPECT_EQ(Shows(u, "1W", AchievementStat{"1W", 2024, 3, 5}), "05/03/2024");
  EXPECT_EQ(Shows(u, "ProBoxer", AchievementStat{"ProBoxer", 2023, 12, 25}), "25/12/2023");
  // The same day of another year is not today.
  EXPECT_EQ(Shows(u, "1W", AchievementStat{"1W", 2023, 3, 6}), "06/03/2023");

  ASSERT_TRUE(rt().localization().setCurrentLanguage("German"));
  // The clock still stands at 6 March 2024, so this record is from today and shows the translated
  // word.
  EXPECT_EQ(Shows(u, "1W", AchievementStat{"1W", 2024, 3, 6}), "Heute");
  EXPECT_EQ(Shows(u, "Influencer"), "Teilen 0/ 10");
}

TEST(BadgeNumbers, GeneralFormat) {
  struct Case {
    float v;
    const char* text;
  };
  // The products carry float error, 0.15f * 100.0f being about 15.000001, and must still print as
  // whole numbers. 1234567 must not turn into exponent form, as six significant digits would make
  // it.
  const Case cases[] = {{0.0f, "0"},          {0.15f * 100.0f, "15"}, {0.29f * 100.0f, "29"},
                        {28.5f, "28.5"},      {100.0f, "100"},        {1234567.0f, "1234567"},
                        {0.01f * 100.0f, "1"}};
  for (const Case& c : cases) EXPECT_EQ(Achievement_ItemViewPresenter::FormatNumber(c.v), c.text);
}

TEST_F(BadgeTest, FlipOpensSwapsHalfwayAndClosesByItself) {
  badge().Setup(User{}, std::nullopt, "1W");
  ASSERT_FALSE(Open());
  ASSERT_TRUE(badge().achievementButton->press());
  EXPECT_EQ(badge().flipAnimation.played().back(), Achievement_ItemViewPresenter::kFlipForwards);
  EXPECT_TRUE(badge().isButtonOpened);

  // The time is checked on both sides of the half-way point: still closed at 0.4 s, open at 0.6 s.
  // The press in between must be ignored although isButtonOpened is already true.
  runtime().runFor(0.4);
  EXPECT_FALSE(Open());                // the face swaps half-way
  badge().achievementButton->press();  // a second tap within 1 s does nothing
  EXPECT_EQ(badge().flipAnimation.played().size(), 1u);

  runtime().runFor(0.2);
  EXPECT_TRUE(Open());
  EXPECT_FALSE(badge().achievementImage->activeSelf());
  EXPECT_FALSE(badge().achievementText->activeSelf());
  EXPECT_FALSE(badge().achievementText2->activeSelf());

  runtime().runFor(0.5);  // 1.1 s: the flip is over
  EXPECT_FALSE(badge().animationInProcess);

  runtime().runFor(2.0);  // 3.1 s: closes by itself
  ASSERT_EQ(badge().flipAnimation.played().size(), 2u);
  EXPECT_EQ(badge().flipAnimation.played().back(), Achievement_ItemViewPresenter::kFlipBackwards);
  EXPECT_FALSE(badge().isButtonOpened);
  // Closing swaps the face half-way as well, so the front returns only some time after the
  // backward flip has started.
  runtime().runFor(0.5);
  EXPECT_FALSE(Open());
  EXPECT_TRUE(badge().achievementImage->activeSelf());

  runtime().runFor(4.0);  // and stays closed
  EXPECT_EQ(badge().flipAnimation.played().size(), 2u);
  EXPECT_FALSE(Open());
}

TEST_F(BadgeTest, ClosedByHandBeforeTheAutoClose) {
  badge().Setup(User{}, std::nullopt, "1W");
  badge().achievementButton->press();
  // 1.2 s is past the first flip, so the next press is accepted and closes the badge.
  runtime().runFor(1.2);
  ASSERT_TRUE(Open());
  badge().achievementButton->press();  // closes
  runtime().runFor(1.0);
  EXPECT_FALSE(Open());
  runtime().runFor(3.0);  // the first auto-close finds it closed and does nothing
  // One flip forwards and one backwards by hand; a third would mean that the pending auto-close
  // had acted on a closed badge.
  EXPECT_EQ(badge().flipAnimation.played().size(), 2u);
  EXPECT_FALSE(Open());
}

TEST_F(BadgeTest, HiddenBadgeRunsNoSteps) {
  badge().Setup(User{}, std::nullopt, "1W");
  badge().achievementButton->press();
  // Hidden before the half-way point, so neither the face swap nor the end of the animation is
  // reached, and the flip is left unfinished.
  root_.setActive(false);
  runtime().runFor(4.0);
  EXPECT_FALSE(Open());
  // The panel rebuilds its badges when shown again: a fresh Setup starts closed and usable.
  root_.setActive(true);
  // Setup has to clear the unfinished flip, or the button would go on ignoring presses. The list
  // of played flips is kept, so the count of 2 below is one from before hiding and one from after.
  badge().Setup(User{}, std::nullopt, "1W");
  EXPECT_FALSE(badge().animationInProcess);
  EXPECT_TRUE(badge().achievementButton->press());
  EXPECT_EQ(badge().flipAnimation.played().size(), 2u);
}

TEST_F(BadgeTest, OneCaptionBadge) {
  engine::ui::Widget other{"single"};
  auto* obj = rt().scenes().activeScene();
  ASSERT_NE(obj, nullptr);
  auto& single =
      obj->createObject("Traveller").addComponent<Achievement_ItemViewPresenter>(other, false);
  EXPECT_EQ(single.achievementText2, nullptr);
  single.Setup(User{}, std::nullopt, "Traveller");
  single.achievementButton->press();
  runtime().runFor(0.6);
  EXPECT_TRUE(single.dateText->activeSelf());
  EXPECT_FALSE(single.achievementText->activeSelf());
}

}  // namespace
}  // namespace kavro
