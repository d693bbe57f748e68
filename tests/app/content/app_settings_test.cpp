// AppSettings: replacing and restoring the settings in force.
#include "app/content/app_settings.h"

#include <gtest/gtest.h>

namespace kavro {
namespace {

TEST(AppSettingsSet, ReplacesTheSettingsAndKeepsTheContentStorageBaseEndingInASlash) {
  AppSettings settings;
  settings.supportEmail = "care@kavro.app";
  settings.AWS3_ASSET_BASE_URL = "https://cdn.kavro.app/bundles";
  AppSettings::set(settings);
  EXPECT_EQ(AppSettings::current().supportEmail, "care@kavro.app");
  EXPECT_EQ(AppSettings::current().AWS3_ASSET_BASE_URL, "https://cdn.kavro.app/bundles/");

  AppSettings::reset();
  EXPECT_EQ(AppSettings::current().supportEmail, AppSettings{}.supportEmail);
  EXPECT_EQ(AppSettings::current().URL_STORE_KAVRO, "market://details?id=app.kavro.trainer");
  EXPECT_EQ(AppSettings::current().AWS3_ASSET_BASE_URL.back(), '/');
}

TEST(AppSettingsJson, ReadsAPartialSettingsFileOverTheDefaults) {
  auto read = engine::json::read<AppSettings>(R"({"appVersion": "2.0.1", "unknown": 1})");
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_EQ(read->appVersion, "2.0.1");
  EXPECT_EQ(read->supportEmail, AppSettings{}.supportEmail);
}

}  // namespace
}  // namespace kavro
