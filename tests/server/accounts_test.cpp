// Accounts on the real server: log-ins by device and e-mail, registration, the e-mail probe's
// answers, tickets and tokens that expire, device links, tags and account deletion, recovery
// e-mails with their reset page, and the log-in rate limits.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/server/server_fixture.h"

namespace kavro::testing {
namespace {

using Server = ServerTest;

// The three log-ins use one device id and build on each other. The refused call must leave no
// account behind, or the next could not report NewlyCreated, and the last must find the account
// the second one made.
TEST_P(Server, DeviceLogInCreatesOnceAndNeedsPermissionToCreate) {
  TestServer s(options());
  KAVRO_NEED_SERVER(s);
  ApiClient api(s.port());

  Answer none = api.deviceLogin("device-1", /*create=*/false);
  EXPECT_EQ(none.status, 400);
  EXPECT_EQ(none.errorCode(), 1001);

  Answer first = api.deviceLogin("device-1");
  ASSERT_TRUE(first.ok()) << first.body;
  EXPECT_TRUE(first.data().member("NewlyCreated")->asBool());
  EXPECT_EQ(first.text("PlayFabId").size(), 16u);
  EXPECT_EQ(first.text("EntityToken.Entity.Type"), "title_player_account");
  // A device-only account has no e-mail.
  EXPECT_FALSE(first.data()
                   .member("InfoResultPayload")
                   ->member("AccountInfo")
                   ->member("PrivateInfo")
                   ->member("Email"));

  Answer again = api.deviceLogin("device-1");
  ASSERT_TRUE(again.ok());
  EXPECT_FALSE(again.data().member("NewlyCreated")->asBool());
  EXPECT_EQ(again.text("PlayFabId"), first.text("PlayFabId"));
  // The account id stays while the ticket changes, so a log-in has to issue a fresh ticket instead
  // of handing back the earlier one.
  EXPECT_NE(again.text("SessionTicket"), first.text("SessionTicket"));
  // text() gives an empty string for a missing member too, so this also proves that the member was
  // sent.
  EXPECT_FALSE(again.text("LastLoginTime").empty());
}

// Both tables below lean on the account registered here: the log-ins probe it, and the "taken" row
// collides with it although the case of the address differs.
TEST_P(Server, RegistrationAndTheEmailProbe) {
  TestServer s(options());
  KAVRO_NEED_SERVER(s);
  ApiClient api(s.port());
  const SignedIn ana = api.registerAccount("Ana@Example.org", "correct horse");
  EXPECT_EQ(ana.playFabId.size(), 16u);

  // A code of 0 stands for success, because errorCode() returns 0 when the parsed answer carries
  // no error code.
  struct Case {
    const char* what;
    std::string email, password;
    int code;
  };
  // An unknown address and a wrong password get different codes, which is how a client can tell
  // whether an address already has an account.
  for (const Case& c :
       {Case{"unknown e-mail", "nobody@example.org", "whatever1", 1001},
        Case{"wrong password", "ana@example.org", "Kv#probe-7Qz!x2", 1142},
        Case{"case of the address does not matter", "ANA@example.org", "correct horse", 0}}) {
    SCOPED_TRACE(c.what);
    Answer a = api.login(c.email, c.password);
    EXPECT_EQ(a.errorCode(), c.code) << a.body;
    if (c.code == 0) {
      EXPECT_EQ(a.text("InfoResultPayload.AccountInfo.PrivateInfo.Email"), "Ana@Example.org");
    }
  }

  struct Bad {
    const char* what;
    std::string body;
    int code;
  };
  for (const Bad& b : {
           Bad{"taken", R"({"TitleId":"K4VR0","Email":"ana@example.org","Password":"another1",
                "RequireBothUsernameAndEmail":false})",
               1006},
           Bad{"bad e-mail", R"({"TitleId":"K4VR0","Email":"ana@","Password":"another1",
                "RequireBothUsernameAndEmail":false})",
               1005},
           Bad{"short password", R"({"TitleId":"K4VR0","Email":"bo@example.org",
                "Password":"12345","RequireBothUsernameAndEmail":false})",
               1008},
           Bad{"user name required by default",
               R"({"TitleId":"K4VR0","Email":"bo@example.org","Password":"123456"})", 1000},
           Bad{"another title", R"({"TitleId":"ZZZZZ","Email":"bo@example.org",
                "Password":"123456","RequireBothUsernameAndEmail":false})",
               1004},
       }) {
    SCOPED_TRACE(b.what);
    EXPECT_EQ(api.post("/Client/RegisterPlayFabUser", b.body).errorCode(), b.code);
  }
  // Only JSON is taken.
  Answer form = api.post("/Client/LoginWithEmailAddress", "Email=a", {}, "text/plain");
  EXPECT_EQ(form.errorCode(), 1144);
  // The HTTP status is checked here, since errorCode() gives -1 when the body of an answer is not
  // JSON.
  EXPECT_EQ(api.post("/Client/NoSuchCall", "{}").status, 404);
}

// Two credentials are tested side by side: the session ticket for /Client calls and the entity
// token for /File calls. Both are tried missing, forged and valid, and then again after their
// lifetime.
TEST_P(Server, TicketsAndTokensAreCheckedAndExpire) {
  TestServer s(options());
  KAVRO_NEED_SERVER(s);
  ApiClient api(s.port());
  const SignedIn me = api.registerAccount("me@example.org");
  const SignedIn other = api.registerAccount("other@example.org");
  const std::string contact = R"({"EmailAddress":"me@example.org"})";
  // entity() yields a bare "Entity" member, so the caller adds the braces that make it an object.
  const std::string files = "{" + ApiClient::entity(me) + "}";

  // A missing ticket (1074) is told apart from one that does not check out (1100).
  EXPECT_EQ(api.post("/Client/AddOrUpdateContactEmail", contact).errorCode(), 1074);
  EXPECT_EQ(api.post("/Client/AddOrUpdateContactEmail", contact, {{"X-Authorization", "forged"}})
                .errorCode(),
            1100);
  EXPECT_TRUE(api.withTicket(me, "/Client/AddOrUpdateContactEmail", contact).ok());

  EXPECT_EQ(api.post("/File/GetFiles", files).errorCode(), 1334);
  EXPECT_EQ(api.post("/File/GetFiles", files, {{"X-EntityToken", "forged"}}).errorCode(), 1335);
  EXPECT_TRUE(api.withToken(me, "/File/GetFiles", files).ok());
  // Someone else's entity, even with a valid token.
  Answer theirs = api.withToken(other, "/File/GetFiles", files);
  // The token is genuine but the body names the entity of `me`. The server must compare the
  // token's owner with the entity asked for, not just check the token.
  EXPECT_EQ(theirs.errorCode(), 1089);

  // 25 hours outlast both credentials. An expired token has a code of its own (1336), whereas an
  // expired ticket gets the same 1100 as a forged one.
  s.advance(25 * 3600);
  EXPECT_EQ(api.withToken(me, "/File/GetFiles", files).errorCode(), 1336);
  EXPECT_EQ(api.withTicket(me, "/Client/AddOrUpdateContactEmail", contact).errorCode(), 1100);
}

// One device id goes from nobody to a, then by force to b, then back to nobody. Device log-ins
// between the steps show who holds it.
TEST_P(Server, DeviceLinksMoveOnlyWhenForced) {
  TestServer s(options());
  KAVRO_NEED_SERVER(s);
  ApiClient api(s.port());
  const SignedIn a = api.registerAccount("a@example.org");
  const SignedIn b = api.registerAccount("b@example.org");
  const std::string link = R"({"AndroidDeviceId":"phone","ForceLink":false})";
  const std::string force = R"({"AndroidDeviceId":"phone","ForceLink":true})";

  EXPECT_TRUE(api.withTicket(a, "/Client/LinkAndroidDeviceID", link).ok());
  EXPECT_EQ(api.deviceLogin("phone").text("PlayFabId"), a.playFabId);
  // Without ForceLink a device held by another account is refused, and a keeps it until the forced
  // call.
  EXPECT_EQ(api.withTicket(b, "/Client/LinkAndroidDeviceID", link).errorCode(), 1118);
  EXPECT_TRUE(api.withTicket(b, "/Client/LinkAndroidDeviceID", force).ok());
  EXPECT_EQ(api.deviceLogin("phone").text("PlayFabId"), b.playFabId);

  const std::string unlink = R"({"AndroidDeviceId":"phone"})";
  // The forced link took the device from a, so a has nothing left to unlink, and b's link must
  // survive the attempt.
  EXPECT_EQ(api.withTicket(a, "/Client/UnlinkAndroidDeviceID", unlink).errorCode(), 1120);
  EXPECT_TRUE(api.withTicket(b, "/Client/UnlinkAndroidDeviceID", unlink).ok());
  // Creation is switched off on purpose: with it on, the log-in would make a new account and hide
  // whether the link is gone.
  EXPECT_EQ(api.deviceLogin("phone", false).errorCode(), 1001);
}

TEST_P(Server, TagsAndAccountDeletion) {
  TestServer s(options());
  KAVRO_NEED_SERVER(s);
  ApiClient api(s.port());
  SignedIn me = api.registerAccount("me@example.org");
  // `me` is captured by reference, so calls made after the later log-in carry the new ticket.
  // `parameter` goes in as raw JSON, which lets a test pass a number as a tag; the doubled braces
  // are fmt's escape for single ones.
  auto call = [&](const std::string& function, const std::string& parameter) {
    return api.withTicket(
        me, "/Client/ExecuteCloudScript",
        fmt::format(R"({{"FunctionName":"{}","FunctionParameter":{}}})", function, parameter));
  };
  Answer added = call("AddPlayerTag", R"({"Tag":"ReceiveEmailsYes"})");
  ASSERT_TRUE(added.ok()) << added.body;
  EXPECT_FALSE(added.data().member("Error"));
  // The store is read directly, so the tag is shown to be saved and not merely acknowledged.
  EXPECT_EQ(s.service().store().Tags(me.playFabId).value(),
            std::vector<std::string>{"ReceiveEmailsYes"});

  Answer unknown = call("Nope", "{}");
  ASSERT_TRUE(unknown.ok());  // the function fails inside a successful call
  EXPECT_EQ(unknown.text("Error.Error"), "CloudScriptNotFound");
  // The tag is a number instead of a string. As with the unknown function, the failure is reported
  // inside the data of a successful call.
  EXPECT_EQ(call("AddPlayerTag", R"({"Tag":42})").text("Error.Error"), "JavascriptException");

  // Asked for, taken back, asked for again: the account goes after the grace period.
  ASSERT_TRUE(call("AddPlayerTag", R"({"Tag":"DeleteAccount"})").ok());
  ASSERT_TRUE(call("RemovePlayerTag", R"({"Tag":"DeleteAccount"})").ok());
  // The checks below place the end of the grace period between 13 and 15 days. Had taking back the
  // tag not cancelled the request, this sweep would delete the account.
  s.advance(15 * 24 * 3600.0);
  s.service().Sweep();
  ASSERT_TRUE(s.service().store().AccountById(me.playFabId).value().has_value());
  me = ApiClient::signedIn(api.login("me@example.org", "secret-pw"));  // the ticket ran out
  ASSERT_TRUE(call("AddPlayerTag", R"({"Tag":"DeleteAccount"})").ok());
  // The grace period counts from the second request. Counted from the first, 28 days would have
  // passed and the account would already be gone.
  s.advance(13 * 24 * 3600.0);
  s.service().Sweep();
  ASSERT_TRUE(s.service().store().AccountById(me.playFabId).value().has_value());
  // 13 + 2 = 15 days since the second request, which is past the grace period.
  s.advance(2 * 24 * 3600.0);
  s.service().Sweep();
  EXPECT_FALSE(s.service().store().AccountById(me.playFabId).value().has_value());
  // The code is the same as for an address that was not registered.
  EXPECT_EQ(api.login("me@example.org", "secret-pw").errorCode(), 1001);
}

// The link of the newest message in the outbox.
std::string RecoveryLink(const std::filesystem::path& outbox) {
  // Newest means greatest path, so the file names in the outbox have to sort in the order the
  // messages were written. With an empty outbox the path stays empty, nothing is read and the
  // result is an empty string.
  std::filesystem::path newest;
  for (const auto& e : std::filesystem::directory_iterator(outbox))
    if (newest.empty() || e.path() > newest) newest = e.path();
  std::ifstream in(newest);
  std::stringstream text;
  text << in.rdbuf();
  const std::string mail = text.str();
  const auto at = mail.find("http://");
  return at == std::string::npos ? std::string() : mail.substr(at, mail.find("\r\n", at) - at);
}

TEST_P(Server, RecoveryMailLeadsToANewPassword) {
  TestServer s(options());
  KAVRO_NEED_SERVER(s);
  ApiClient api(s.port());
  const SignedIn me = api.registerAccount("me@example.org", "old-password");
  const std::string ask = R"({"TitleId":"K4VR0","Email":"me@example.org"})";
  EXPECT_EQ(api.post("/Client/SendAccountRecoveryEmail",
                     R"({"TitleId":"K4VR0","Email":"who@example.org"})")
                .errorCode(),
            1001);
  ASSERT_TRUE(api.post("/Client/SendAccountRecoveryEmail", ask).ok());

  const auto outbox = s.dataDir() / "outbox";
  const std::string link = RecoveryLink(outbox);
  ASSERT_NE(link.find("/account/reset?token="), std::string::npos) << link;
  // The message holds a token that can set a new password, so its file must be readable and
  // writable by the owner alone.
  for (const auto& e : std::filesystem::directory_iterator(outbox))
    EXPECT_EQ(e.status().permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  Answer page = api.raw("GET", link);
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<form method=\"post\""), std::string::npos);
  // The token is part of the page's address; this header keeps a browser from passing that address
  // on in the Referer header.
  EXPECT_EQ(page.header("Referrer-Policy"), "no-referrer");

  httplib::Client http("127.0.0.1", s.port());
  // The 6 skips "token=". The token goes into the form body just as it stood in the link, so any
  // escaping it had there still holds.
  const std::string token = link.substr(link.find("token=") + 6);
  auto differ =
      http.Post("/account/reset", "token=" + token + "&password=new-password&confirm=new-passwort",
                "application/x-www-form-urlencoded");
  // A result without a response converts to false and must not be dereferenced, hence the
  // assertion before the status is read.
  ASSERT_TRUE(differ);
  // Two passwords that differ must not use up the token, because the next request succeeds with
  // the same one.
  EXPECT_EQ(differ->status, 400);
  auto set =
      http.Post("/account/reset", "token=" + token + "&password=new-password&confirm=new-password",
                "application/x-www-form-urlencoded");
  ASSERT_TRUE(set);
  EXPECT_EQ(set->status, 200) << set->body;

  EXPECT_EQ(api.login("me@example.org", "old-password").errorCode(), 1142);
  EXPECT_TRUE(api.login("me@example.org", "new-password").ok());
  // Signed out everywhere, and the link works once only.
  EXPECT_EQ(
      api.withTicket(me, "/Client/AddOrUpdateContactEmail", R"({"EmailAddress":"me@example.org"})")
          .errorCode(),
      1100);
  EXPECT_EQ(api.raw("GET", link).status, 400);

  // A link older than its hour is refused.
  ASSERT_TRUE(api.post("/Client/SendAccountRecoveryEmail", ask).ok());
  // This has to be the new link: the spent one is answered with 400 as well, and the check would
  // then say nothing about age.
  const std::string late = RecoveryLink(outbox);
  s.advance(3601);
  EXPECT_EQ(api.raw("GET", late).status, 400);
}

TEST_P(Server, PasswordGuessingIsSlowedPerAccountAndAddress) {
  TestServer s(options());
  KAVRO_NEED_SERVER(s);
  ApiClient api(s.port());
  // The limits count in fixed windows (a minute, a quarter hour): start just after a boundary.
  const std::int64_t quarter = 15 * 60 * 1'000'000LL;
  // Now() counts microseconds. If 600 s of the current quarter hour have gone, this advances 300 +
  // 1 = 301 s, one second into the next window. Without it a boundary could fall among the
  // attempts and restart the count.
  s.advance(static_cast<double>(quarter - s.service().Now() % quarter) / 1e6 + 1);
  api.registerAccount("me@example.org", "right-password");
  // Ten failures are still answered as plain wrong passwords. The eleventh attempt is refused even
  // with the right password, so the limit outranks a correct password.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(api.login("me@example.org", "wrong").errorCode(), 1142);
  Answer locked = api.login("me@example.org", "right-password");
  EXPECT_EQ(locked.errorCode(), 1356);
  EXPECT_EQ(locked.status, 429);
  // The waiting time sits at the top level of the answer, not under "data", so text() would not
  // find it.
  EXPECT_GT(locked.root().member("retryAfterSeconds")->asInt(), 0);
  // Moving on by a full window length reaches the next window from whatever point the attempts had
  // got to.
  s.advance(15 * 60);
  EXPECT_TRUE(api.login("me@example.org", "right-password").ok());

  // One address sending sign-in requests without end.
  Answer last;
  // Each request names a new device, so no single account collects the attempts and what they
  // share is the address. Only the last answer is checked, which leaves the exact limit open
  // within the 130.
  for (int i = 0; i < 130; ++i) last = api.deviceLogin("device-" + std::to_string(i));
  EXPECT_EQ(last.errorCode(), 1199);
  EXPECT_FALSE(last.header("Retry-After").empty());
}

// The suite goes by the alias Server, and this name must match the one in TEST_P or the tests
// would not be instantiated. Each test runs once per backend, which ServerTest::options() reads
// through GetParam().
INSTANTIATE_TEST_SUITE_P(Backends, Server, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         BackendParamName{});

}  // namespace
}  // namespace kavro::testing
