// HttpClient against the loopback server: methods and bodies, statuses, downloads that must not
// leave partial files, time-outs, cancelling, callbacks that start requests, and log lines that
// keep secrets out.
#include "engine/net/http.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>

#include "engine/core/log.h"
#include "engine/platform/clock.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_runtime.h"

namespace engine::net {
namespace {

using engine::testing::LoopbackServer;
using engine::testing::TempDir;

// Polls until `pred` holds or `seconds` of real time have passed.
template <class Pred>
bool pollUntil(HttpClient& http, Pred pred, double seconds = 10) {
  // The limit runs on the machine's real time, so a stuck request costs at most about `seconds`
  // plus one pass before the test fails.
  SteadyClock clock;
  const double end = clock.seconds() + seconds;
  while (!pred()) {
    // The check comes after `pred`, so a condition that became true on the last pass still counts
    // as success, even past the limit.
    if (clock.seconds() > end) return false;
    http.poll();
    http.wait(0.01);
  }
  return true;
}

// Sends one request and waits for its response.
Response fetch(HttpClient& http, Request request) {
  // An empty optional means the callback has not run, which a default Response could not tell
  // apart from a real answer.
  std::optional<Response> got;
  http.send(std::move(request), [&](const Response& r) { got = r; });
  // EXPECT rather than ASSERT, because ASSERT returns without a value and needs a void function.
  // After a time-out the caller gets a default Response and its own checks still run.
  EXPECT_TRUE(pollUntil(http, [&] { return got.has_value(); }));
  return got.value_or(Response{});
}

// Binary mode keeps the bytes unchanged. A missing file reads as an empty string, so a test that
// cares about the difference must also look at the folder.
std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces existing contents. The temporary stream is destroyed at the end of the statement, so
// the file is flushed and closed before the caller goes on.
void writeFile(const std::filesystem::path& p, std::string_view text) {
  std::ofstream(p, std::ios::binary) << text;
}

// Every file in `dir`, to find temporary files left behind.
std::vector<std::string> listDir(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  // directory_iterator gives no fixed order; sorting lets callers compare with a literal list.
  std::sort(names.begin(), names.end());
  return names;
}

// Leaves `method` at its default, which the "get" case of MethodsSendTheirBodiesAndHeaders expects
// to arrive as GET.
Request get(std::string url) {
  Request r;
  r.url = std::move(url);
  return r;
}

// googletest builds a new fixture for each TEST_F, so replies set up in one test do not reach the
// next.
class HttpTest : public ::testing::Test {
 protected:
  LoopbackServer server;
  HttpClient http;  // declared after the server: closes its connections first
};

TEST_F(HttpTest, GetDeliversStatusHeadersAndBody) {
  LoopbackServer::Reply reply{200, "hello"};
  reply.headers = {{"X-Custom-Thing", "value 1"}};
  server.reply("GET", "/hello", reply);

  Response r = fetch(http, get(server.url("/hello")));

  EXPECT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "hello");
  // Header names are looked up without regard to case. value_or turns a missing header into a
  // plain mismatch instead of reading an empty optional.
  EXPECT_EQ(r.header("x-custom-thing").value_or(""), "value 1");
  EXPECT_EQ(r.header("X-CUSTOM-THING").value_or(""), "value 1");
  EXPECT_FALSE(r.header("X-Absent").has_value());
  EXPECT_EQ(http.inFlight(), 0u);
}

// One row is a request plus what the server must have seen of it. `body` is a C string and cannot
// carry the zero byte of the PUT body, so that row leaves it empty and the loop takes the expected
// bytes from `put`.
struct MethodCase {
  const char* name;
  Request request;
  const char* method;
  const char* body;
  const char* contentType;
  const char* traceHeader = "";
};

TEST_F(HttpTest, MethodsSendTheirBodiesAndHeaders) {
  const std::string url = server.url("/echo");
  Request put;
  put.method = Method::Put;
  put.url = url;
  // The explicit length is needed: the first byte is zero, so without it the string would be
  // empty.
  put.body = std::string("\x00\x01\x02", 3);
  Request head;
  head.method = Method::Head;
  head.url = url;
  Request postWithHeader = Request::json(Method::Post, url, R"({"a":1})");
  postWithHeader.headers.emplace_back("X-Trace", "abc");

  const MethodCase cases[] = {
      {"post json", Request::json(Method::Post, url, R"({"a":1})"), "POST", R"({"a":1})",
       "application/json"},
      {"put bytes", put, "PUT", "", "application/octet-stream"},
      {"head", head, "HEAD", "", ""},
      {"get", get(url), "GET", "", ""},
      {"extra header", postWithHeader, "POST", R"({"a":1})", "application/json", "abc"},
  };
  for (const MethodCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Registered again for each row because the handler belongs to one method. 201 instead of 200
    // shows that ok() accepts other success codes too.
    server.on(c.method, "/echo", [](const LoopbackServer::Request& in) {
      return LoopbackServer::Reply{201, "body of " + in.method};
    });
    // Drops the requests of earlier rows, so the count of one below speaks of this row alone.
    server.clearRequests();
    Response r = fetch(http, c.request);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.status, 201);
    // HEAD gets the headers of the answer but never its body.
    EXPECT_EQ(r.body, c.request.method == Method::Head ? "" : std::string("body of ") + c.method);
    auto seen = server.requests();
    // ASSERT, since the lines below index seen[0].
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, c.method);
    std::string expectedBody = c.request.method == Method::Put ? put.body : c.body;
    EXPECT_EQ(seen[0].body, expectedBody);
    // HEAD and GET carry no body, so for them an empty content type is expected.
    EXPECT_EQ(seen[0].header("Content-Type"), c.contentType);
    EXPECT_EQ(seen[0].header("x-trace"), c.traceHeader);
  }
}

// An answer with an error status is a completed exchange: ok() is false but `error` stays empty.
// Callers must read `status` to tell it from a failed transfer, where `error` is filled as in
// BodyCutShortIsAFailure.
TEST_F(HttpTest, ErrorStatusesAreNotOkButKeepTheirBody) {
  for (int status : {400, 404, 429, 500, 503}) {
    SCOPED_TRACE(status);
    server.reply("GET", "/fail", {status, "why"});
    Response r = fetch(http, get(server.url("/fail")));
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.status, status);
    EXPECT_EQ(r.body, "why");
  }
}

TEST_F(HttpTest, BodyCutShortIsAFailure) {
  LoopbackServer::Reply reply{200, std::string(10000, 'x')};
  // The server stops after 100 of the 10000 bytes, so the client has to notice the missing rest
  // and not hand out a short body as success.
  reply.cutAfter = 100;
  server.reply("GET", "/cut", reply);

  Response r = fetch(http, get(server.url("/cut")));

  EXPECT_FALSE(r.ok());
  EXPECT_FALSE(r.error.empty());
}

TEST_F(HttpTest, BodiesOverTheLimitFailAndLeaveNoFile) {
  TempDir dir;
  server.reply("GET", "/big", {200, std::string(200000, 'b')});
  for (bool toFile : {false, true}) {
    // The limit is inclusive: a body of 200000 bytes passes with limit 200000 and fails with
    // 199999, one byte less.
    for (std::int64_t limit : {199999, 200000}) {
      SCOPED_TRACE((toFile ? "download, limit " : "in memory, limit ") + std::to_string(limit));
      Request request = get(server.url("/big"));
      request.maxBodyBytes = limit;
      const auto dest = dir.path() / "big.bin";
      // Clears the result of the previous round, so the exists() check below speaks of this round
      // only. Removing a file that is not there is no error.
      std::filesystem::remove(dest);
      // Without a destination the body is kept in memory and no file may appear.
      if (toFile) request.destination = dest;
      Response r = fetch(http, request);
      const bool fits = limit == 200000;
      EXPECT_EQ(r.ok(), fits) << r.error;
      if (!fits) {
        EXPECT_NE(r.error.find("larger than 199999 bytes"), std::string::npos) << r.error;
      }
      EXPECT_EQ(std::filesystem::exists(dest), toFile && fits);
      if (!toFile && fits) {
        EXPECT_EQ(r.body.size(), 200000u);
      }
    }
  }
  // The last round is the download that fits, so big.bin must be there. A temporary file left by
  // any round would show up as a second name.
  EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"big.bin"});
}

struct DownloadCase {
  const char* name;
  LoopbackServer::Reply reply;
  bool expectOk;
};

// Runs five answers, each with and without an old file. Success must replace the file, and failure
// must leave the folder as it was: old contents intact, or no file at all.
TEST_F(HttpTest, DownloadReplacesTheFileOnlyWhenComplete) {
  TempDir dir;
  LoopbackServer::Reply cut{200, std::string(50000, 'n')};
  // Cut at 20000 of 50000 bytes, so part of the body may already have arrived when the transfer
  // fails.
  cut.cutAfter = 20000;
  const DownloadCase cases[] = {
      {"complete", {200, std::string(50000, 'n')}, true},
      {"empty body", {200, ""}, true},
      {"not found", {404, "missing"}, false},
      {"server error", {500, "broken"}, false},
      {"cut short", cut, false},
  };
  for (const DownloadCase& c : cases) {
    for (bool oldFile : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (oldFile ? ", with an old file" : ", no old file"));
      const auto dest = dir.path() / "bundle.bin";
      std::filesystem::remove(dest);
      if (oldFile) writeFile(dest, "old contents");
      server.reply("GET", "/file", c.reply);

      Request request = get(server.url("/file"));
      request.destination = dest;
      Response r = fetch(http, request);

      EXPECT_EQ(r.ok(), c.expectOk) << r.error;
      if (c.expectOk) {
        EXPECT_EQ(readFile(dest), c.reply.body);
        // A downloaded body goes to the file only and is not kept in memory as well.
        EXPECT_TRUE(r.body.empty());
      } else if (oldFile) {
        EXPECT_EQ(readFile(dest), "old contents");
      } else {
        EXPECT_FALSE(std::filesystem::exists(dest));
      }
      // No temporary file stays behind, whatever happened.
      const std::vector<std::string> expected = (c.expectOk || oldFile)
                                                    ? std::vector<std::string>{"bundle.bin"}
                                                    : std::vector<std::string>{};
      // This also settles the "empty body" case, where readFile alone would return the same empty
      // string for a missing file.
      EXPECT_EQ(listDir(dir.path()), expected);
    }
  }
}

TEST_F(HttpTest, DownloadReportsProgressUpToTheTotal) {
  TempDir dir;
  // 3 MiB, which is 3145728 bytes; the last progress call must report this number as both received
  // and total.
  const std::string payload(3 * 1024 * 1024, 'p');
  writeFile(dir.path() / "big.bin", payload);
  server.serveFolder("/files", dir.path());

  std::vector<std::pair<std::int64_t, std::int64_t>> progress;
  Request request = get(server.url("/files/big.bin"));
  request.destination = dir.path() / "copy.bin";
  request.onProgress = [&](std::int64_t received, std::int64_t total) {
    progress.emplace_back(received, total);
  };
  Response r = fetch(http, request);

  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(readFile(dir.path() / "copy.bin"), payload);
  ASSERT_FALSE(progress.empty());
  // Pairs compare by received bytes first, then by total. Equal neighbours are allowed, so a
  // repeated report passes but a step back fails.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back().first, static_cast<std::int64_t>(payload.size()));
  EXPECT_EQ(progress.back().second, static_cast<std::int64_t>(payload.size()));
}

TEST_F(HttpTest, SlowAnswerTimesOut) {
  LoopbackServer::Reply slow{200, "late"};
  // The answer would come after 5 seconds, still inside fetch's 10. If the 0.3 second time-out did
  // not work, the request would succeed and the checks below would fail.
  slow.delaySeconds = 5;
  server.reply("GET", "/slow", slow);
  Request request = get(server.url("/slow"));
  request.timeoutSeconds = 0.3;

  Response r = fetch(http, request);

  EXPECT_FALSE(r.ok());
  // No status line arrived, so the status stays 0.
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(r.error.empty());
}

TEST(HttpNoServerTest, RefusedConnectionAndBadUrlsFail) {
  int closedPort = 0;
  {
    // The server lives only in this block. Its port number is kept after it stops, so connecting
    // there is refused.
    LoopbackServer gone;
    closedPort = gone.port();
  }
  HttpClient http;
  // Three failures at different stages: nobody listening, a scheme the client does not take, and
  // text that is no URL. Each must still reach the callback with an error text.
  for (std::string url : {"http://127.0.0.1:" + std::to_string(closedPort) + "/x",
                          std::string("ftp://127.0.0.1/file"), std::string("not a url")}) {
    SCOPED_TRACE(url);
    Response r = fetch(http, get(url));
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(r.error.empty());
  }
}

TEST_F(HttpTest, CancelledRequestsNeverCallBackAndLeaveNoFile) {
  TempDir dir;
  LoopbackServer::Reply slow{200, "late"};
  slow.delaySeconds = 0.5;
  server.reply("GET", "/slow", slow);
  server.reply("GET", "/fast", {200, "fast"});

  bool cancelledCalled = false;
  Request download = get(server.url("/slow"));
  download.destination = dir.path() / "never.bin";
  RequestId id = http.send(download, [&](const Response&) { cancelledCalled = true; });
  bool otherDone = false;
  // Runs beside the cancelled request to show that cancelling one leaves the other working.
  http.send(get(server.url("/fast")), [&](const Response& r) { otherDone = r.ok(); });
  http.poll();
  http.cancel(id);
  http.cancel(id);     // twice is harmless
  http.cancel(12345);  // unknown too

  ASSERT_TRUE(pollUntil(http, [&] { return otherDone; }));
  // Waiting until nothing is in flight gives a late callback or file its chance to appear before
  // the checks.
  ASSERT_TRUE(pollUntil(http, [&] { return http.inFlight() == 0; }));
  EXPECT_FALSE(cancelledCalled);
  EXPECT_TRUE(listDir(dir.path()).empty());
}

TEST(HttpLifetimeTest, DestructorCancelsEverything) {
  LoopbackServer server;
  LoopbackServer::Reply slow{200, std::string(1000, 's')};
  slow.delaySeconds = 0.3;
  server.reply("GET", "/slow", slow);
  TempDir dir;
  bool called = false;
  {
    // The client ends with this block while both answers are still 0.3 seconds away. The server,
    // `called` and the folder are declared outside, so they outlive it and can be checked
    // afterwards.
    HttpClient http;
    Request download = get(server.url("/slow"));
    download.destination = dir.path() / "never.bin";
    http.send(download, [&](const Response&) { called = true; });
    http.send(get(server.url("/slow")), [&](const Response&) { called = true; });
    http.poll();
  }
  EXPECT_FALSE(called);
  EXPECT_TRUE(listDir(dir.path()).empty());
}

TEST_F(HttpTest, CallbacksMaySendAndCancel) {
  server.reply("GET", "/a", {200, "a"});
  server.reply("GET", "/b", {200, "b"});
  LoopbackServer::Reply slow{200, "c"};
  slow.delaySeconds = 0.3;
  server.reply("GET", "/slow", slow);

  std::vector<std::string> order;
  bool slowCalled = false;
  RequestId slowId =
      http.send(get(server.url("/slow")), [&](const Response&) { slowCalled = true; });
  // Cancels one request and sends another from inside a callback, so the client must cope with its
  // set of requests changing while it delivers a response. `slowId` is already assigned when this
  // request is sent.
  http.send(get(server.url("/a")), [&](const Response& r) {
    order.push_back(r.body);
    http.cancel(slowId);
    http.send(get(server.url("/b")), [&](const Response& r2) { order.push_back(r2.body); });
  });

  // Two entries are reached only if the request sent from inside the callback also completes.
  ASSERT_TRUE(pollUntil(http, [&] { return order.size() == 2; }));
  ASSERT_TRUE(pollUntil(http, [&] { return http.inFlight() == 0; }));
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(slowCalled);
}

TEST_F(HttpTest, LogLinesCarryNoQueryNoHeadersNoBody) {
  // Debug lets the more detailed lines through as well, so they are checked too.
  log::setLevel(log::Level::Debug);
  server.reply("POST", "/upload", {500, "no"});
  // The query, the body and the header each contain the word "secret", so one search covers all
  // three. The 500 answer makes the request end with an error status.
  Request request = Request::json(Method::Post, server.url("/upload?token=secret-query"),
                                  R"({"password":"secret-body"})");
  request.headers.emplace_back("Authorization", "Bearer secret-header");
  fetch(http, request);
  log::setLevel(log::Level::Info);

  bool named = false;
  for (const std::string& line : log::recentLines()) {
    EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    // Guards against an empty pass: finding no secret means little unless some line did name this
    // request, by method and URL without the query.
    named = named || line.find("POST " + server.url("/upload")) != std::string::npos;
  }
  EXPECT_TRUE(named);
}

TEST(RedactUrlTest, DropsQueryFragmentAndCredentials) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://host/path?key=1", "https://host/path"},
      {"https://host/path#frag", "https://host/path"},
      {"https://user:pw@host:8080/p?q", "https://host:8080/p"},
      {"https://host/a@b", "https://host/a@b"},
      {"https://host", "https://host"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(redactUrl(in), out) << in;
}

}  // namespace
}  // namespace engine::net
