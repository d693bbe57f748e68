// Which addresses the app hands to the system browser, and that they reach it whole.
#include "app/shell/open_url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavro {
namespace {

TEST(OpenUrl, OnlyPlainWebAddressesAreOpened) {
  struct Case {
    const char* url;
    bool openable;
  };
  const Case cases[] = {
      {"https://kavro.app/privacy", true},
      {"HTTP://kavro.app", true},
      {"https://kavro.app:8443/a?b=c#d", true},
      {"https://user@kavro.app/", true},
      {"", false},
      {"kavro.app/privacy", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"market://details?id=app.kavro.trainer", false},
      {"https://", false},
      {"https:///path", false},
      {"https://:80/", false},
      {"https://kavro.app/a b", false},
      {"https://kavro.app/\n--option", false},
      {"https://kavro.app/\x7f", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isOpenableUrl(c.url), c.openable) << c.url;
  // The prefix has 18 characters, so this address is 2118 long and is refused for its length
  // alone.
  EXPECT_FALSE(isOpenableUrl("https://kavro.app/" + std::string(2100, 'a')));
}

TEST(OpenUrl, HandsTheAddressToTheOpenerAndRefusesOthers) {
  std::vector<std::string> opened;
  setUrlOpener([&](const std::string& url) -> engine::Result<void> {
    opened.push_back(url);
    return {};
  });
  EXPECT_TRUE(openUrl("https://kavro.app/privacy"));
  EXPECT_FALSE(openUrl("file:///etc/passwd"));
  setUrlOpener(
      [](const std::string&) -> engine::Result<void> { return engine::fail("no browser"); });
  EXPECT_FALSE(openUrl("https://kavro.app/terms")) << "a failure is not reported as done";
  // The opener outlives the test, so it is taken out before another test can meet it.
  setUrlOpener(nullptr);
  // The file address was refused before it reached the opener, and the last one went to the
  // failing opener.
  EXPECT_EQ(opened, std::vector<std::string>{"https://kavro.app/privacy"});
}

}  // namespace
}  // namespace kavro
