// The server tests' client: protocol calls to a TestServer over loopback with cpp-httplib, their
// answers parsed, and the sign-ins most tests start with. Every test runs on both backends.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <optional>
#include <string>

#include <fmt/core.h>

#include "engine/core/json.h"
#include "tests/support/cloud/test_server.h"

namespace kavro::testing {

// One answer in its possible states: status 0 when no response came, a status without `doc` when
// the body was not JSON, and both when it was. Reading JSON from it needs `doc` to be set.
struct Answer {
  int status = 0;
  std::string body;
  httplib::Headers headers;
  std::optional<engine::json::Document> doc;

  engine::json::Node root() const { return doc->root(); }
  // Goes by the "code" member inside the body, not by the HTTP status, so a page that is not JSON
  // is never ok().
  bool ok() const { return doc && root().member("code") && root().member("code")->asInt() == 200; }
  // Gives -1 without JSON and 0 when there is no integer error code, as in a success; otherwise
  // the code itself.
  int errorCode() const {
    if (!doc) return -1;
    auto e = root().member("errorCode");
    return e && e->isInteger() ? static_cast<int>(e->asInt()) : 0;
  }
  // Needs a "data" member, so check ok() first; error answers may lack it.
  engine::json::Node data() const { return *root().member("data"); }
  std::string text(std::string_view path) const;  ///< "EntityToken.Entity.Id" under data
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

// Takes one name per round: "EntityToken.Entity.Id" is cut at 11 into "EntityToken" and
// "Entity.Id", and a last name without a dot empties the path. A missing step, a failed answer or
// a value that is not a string gives an empty string.
inline std::string Answer::text(std::string_view path) const {
  if (!ok()) return {};
  engine::json::Node n = data();
  while (!path.empty()) {
    const auto dot = path.find('.');
    auto m = n.member(path.substr(0, dot));
    if (!m) return {};
    n = *m;
    path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
  }
  return n.isString() ? n.asString() : std::string();
}

// A copy of the credentials from one log-in. It is not renewed, so after they expire a test must
// log in again.
struct SignedIn {
  std::string playFabId, ticket, entityToken, entityId;
};

class ApiClient {
 public:
  // The connection is kept open between calls, and no-delay stops small requests from being held
  // back to be joined with others.
  explicit ApiClient(int port) : http_("127.0.0.1", port) {
    http_.set_read_timeout(20);
    http_.set_keep_alive(true);
    http_.set_tcp_nodelay(true);
  }

  Answer post(const std::string& path, const std::string& json,
              const httplib::Headers& headers = {},
              const std::string& contentType = "application/json") {
    return wrap(http_.Post(path, headers, json, contentType));
  }
  Answer withTicket(const SignedIn& s, const std::string& path, const std::string& json) {
    return post(path, json, {{"X-Authorization", s.ticket}});
  }
  Answer withToken(const SignedIn& s, const std::string& path, const std::string& json) {
    return post(path, json, {{"X-EntityToken", s.entityToken}});
  }
  /// A plain request to a URL of this server that it handed out.
  Answer raw(const std::string& method, const std::string& url, const std::string& body = {}) {
    const std::string path = url.substr(url.find('/', url.find("//") + 2));
    if (method == "PUT") return wrap(http_.Put(path, body, "application/octet-stream"));
    return wrap(http_.Get(path));
  }

  // The address and password go into the JSON unescaped, so they must not contain quotes or
  // backslashes.
  SignedIn registerAccount(const std::string& email, const std::string& password = "secret-pw") {
    return signedIn(post("/Client/RegisterPlayFabUser",
                         fmt::format(R"({{"TitleId":"K4VR0","Email":"{}","Password":"{}",)"
                                     R"("RequireBothUsernameAndEmail":false}})",
                                     email, password)));
  }
  Answer login(const std::string& email, const std::string& password) {
    return post("/Client/LoginWithEmailAddress",
                fmt::format(R"({{"TitleId":"K4VR0","Email":"{}","Password":"{}",)"
                            R"("InfoRequestParameters":{{"GetUserAccountInfo":true}}}})",
                            email, password));
  }
  // With `create` false, an unknown device gets an error instead of a new account.
  Answer deviceLogin(const std::string& device, bool create = true) {
    return post("/Client/LoginWithAndroidDeviceID",
                fmt::format(R"({{"TitleId":"K4VR0","AndroidDeviceId":"{}","CreateAccount":{},)"
                            R"("InfoRequestParameters":{{"GetUserAccountInfo":true}}}})",
                            device, create ? "true" : "false"));
  }
  // EXPECT is used because ASSERT cannot leave a function that returns a value. After a failed
  // log-in the test goes on with empty credentials.
  static SignedIn signedIn(const Answer& a) {
    EXPECT_TRUE(a.ok()) << a.body;
    return {a.text("PlayFabId"), a.text("SessionTicket"), a.text("EntityToken.EntityToken"),
            a.text("EntityToken.Entity.Id")};
  }
  static std::string entity(const SignedIn& s) {
    return fmt::format(R"("Entity":{{"Id":"{}","Type":"title_player_account"}})", s.entityId);
  }

 private:
  // Without a response the Answer keeps its defaults. A body that does not parse, such as an HTML
  // page, still leaves status, body and headers to check.
  static Answer wrap(const httplib::Result& r) {
    Answer a;
    if (!r) return a;
    a.status = r->status;
    a.body = r->body;
    a.headers = r->headers;
    auto doc = engine::json::Document::parse(a.body);
    if (doc) a.doc = std::move(doc).value();
    return a;
  }
  httplib::Client http_;
};

// options() calls GetParam(), so it works only in tests written with TEST_P.
class ServerTest : public ::testing::TestWithParam<Backend> {
 protected:
  TestServer::Options options() const {
    TestServer::Options o;
    o.backend = GetParam();
    return o;
  }
};

}  // namespace kavro::testing
