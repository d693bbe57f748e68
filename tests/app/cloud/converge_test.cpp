// Two data folders signed in to one account converge after trainings on each, some of them made
// offline, and after one of them deletes a profile the other trained with: nothing trained is
// lost, the deleted profile stays deleted. On SQLite and on PostgreSQL.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/app/cloud/cloud_fixture.h"

namespace kavro::testing {
namespace {

class ConvergeTest : public ::testing::TestWithParam<Backend> {};

std::vector<std::int64_t> RecordIds(const UserManager::UserData& d, const std::string& name) {
  std::vector<std::int64_t> ids;
  for (const User& u : d.allUsers)
    if (u.name == name)
      for (const Stats& s : u.stats) ids.push_back(s.id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// The users data as the file holds it, profiles and records in id order.
std::string Canonical(UserManager::UserData d) {
  std::sort(d.allUsers.begin(), d.allUsers.end(),
            [](const User& a, const User& b) { return a.id < b.id; });
  for (User& u : d.allUsers)
    std::sort(u.stats.begin(), u.stats.end(),
              [](const Stats& a, const Stats& b) { return a.id < b.id; });
  std::sort(d.removedIDs.begin(), d.removedIDs.end());
  return UserManager::UsersFileText(d);
}

TEST_P(ConvergeTest, TwoDataFoldersOfOneAccount) {
  TestServer::Options o;
  o.backend = GetParam();
  TestServer server(o);
  KAVRO_NEED_SERVER(server);
  World world;
  Device a, b;
  const std::string offline = "http://127.0.0.1:9";  // nothing listens there
  std::vector<std::int64_t> ana;
  std::int64_t kid = 0;
  std::vector<std::int64_t> kidRecords;

  {  // A registers and trains twice.
    AppRun app(a, world, server.url());
    ASSERT_TRUE(app.signIn("ana@example.org", "secret-pw"));
    ASSERT_TRUE(app.settle());
    app.users().GetCurrentUser().name = "Ana";
    app.users().SaveUserData(true);
    ana.push_back(app.train());
    ana.push_back(app.train());
    ASSERT_TRUE(app.settle());
  }
  {  // B logs in, takes Ana, trains with her and with a new profile of its own.
    AppRun app(b, world, server.url());
    ASSERT_TRUE(app.signIn("ana@example.org", "secret-pw"));
    ASSERT_TRUE(app.settle());
    ASSERT_EQ(RecordIds(app.users().userData, "Ana"), ana);
    ana.push_back(app.train());
    User kidUser = app.users().GetBlankUser();
    kidUser.name = "Kid";
    kid = kidUser.id;
    app.users().AddUser(kidUser);
    kidRecords.push_back(app.train());
    ASSERT_TRUE(app.settle());
  }
  {  // A trains offline.
    AppRun app(a, world, offline);
    app.users().ChangeCurrentUser(app.users().userData.allUsers.front().id);
    ana.push_back(app.train());
    ana.push_back(app.train());
    ASSERT_TRUE(app.settle());
  }
  {  // B trains offline too, and deletes nobody.
    AppRun app(b, world, offline);
    app.users().ChangeCurrentUser(kid);
    kidRecords.push_back(app.train());
    app.users().ChangeCurrentUser(app.users().userData.allUsers.front().id);
    ana.push_back(app.train());
  }
  {  // A comes online and gets B's work, then deletes the kid's profile.
    AppRun app(a, world, server.url());
    ASSERT_TRUE(app.settle());
    ASSERT_NE(app.users().GetUserByID(kid), nullptr);
    app.users().RemoveUser(kid);
    ASSERT_TRUE(app.settle());
  }
  std::string onB, onA;
  {  // B comes online: its offline trainings go up, the kid goes.
    AppRun app(b, world, server.url());
    ASSERT_TRUE(app.settle());
    EXPECT_EQ(app.users().GetUserByID(kid), nullptr);
    onB = Canonical(app.users().userData);
  }
  {
    AppRun app(a, world, server.url());
    ASSERT_TRUE(app.settle());
    onA = Canonical(app.users().userData);
    std::sort(ana.begin(), ana.end());
    EXPECT_EQ(RecordIds(app.users().userData, "Ana"), ana);
    EXPECT_EQ(app.users().userData.allUsers.size(), 1u);
    const auto& removed = app.users().userData.removedIDs;
    EXPECT_NE(std::find(removed.begin(), removed.end(), kid), removed.end());
  }
  EXPECT_EQ(onA, onB);
}

INSTANTIATE_TEST_SUITE_P(Backends, ConvergeTest,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres), BackendParamName{});

}  // namespace
}  // namespace kavro::testing
