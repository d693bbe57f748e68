// UploadClient against a fake of the analytics service on the loopback server, in simulated time
// (a manual clock paces batches and pauses; only the round trip itself takes real time).
#include "engine/analytics/upload_client.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>

#include "engine/core/json.h"
#include "engine/core/log.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_runtime.h"

namespace engine::analytics {
namespace {

using engine::testing::LoopbackServer;
using engine::testing::TempDir;

// The fake compares this with the api_key of each request, so config() must use the same value for
// events to be accepted.
constexpr const char* kKey = "0123456789abcdef0123456789abcdef";
// 2024-05-31 14:00:00.123 local time, two hours east of UTC: 12:00:00.123 UTC.
constexpr std::int64_t kUnixMs = 1717156800123;
constexpr int kOffsetMinutes = 120;
// Milliseconds times 10,000 and minutes times 600,000,000 both give ticks of 100 ns. The offset is
// part of the local time, so the client has to take the 120 minutes off again to report kUnixMs.
constexpr std::int64_t kLocalTicks =
    kUnixMs * 10'000 + 621355968000000000 + std::int64_t{kOffsetMinutes} * 600'000'000;

// "xxxxxxxx-xxxx-4xxx-Nxxx-xxxxxxxxxxxx" in lower-case hex, N one of 8, 9, a, b.
bool isUuidV4(std::string_view s) {
  // Checking the length first keeps s[14] and s[19] below within range.
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = s[i];
    // This works both ways: a dash is required at the four positions and refused everywhere else.
    if (dash != (c == '-')) return false;
    if (!dash && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return s[14] == '4' && std::string_view("89ab").find(s[19]) != std::string_view::npos;
}

// The type shows what arrived and in which order; the insert id shows whether an event was
// delivered twice.
struct Accepted {
  std::string type;
  std::string insertId;
};

// The service as the protocol reference describes it, with switches for faults. Events named
// "poison" are invalid; the answer lists their indexes unless `indexed` is off.
class FakeService {
 public:
  // The handler keeps a pointer to this object, so the service must outlive its registration.
  // Tests call install() again to take the path back from another handler.
  void install(LoopbackServer& server) {
    server.on("POST", "/2/httpapi", [this](const LoopbackServer::Request& r) { return handle(r); });
  }
  // A status other than 0 is sent as the answer to every request before its body is looked at; 0
  // restores normal handling.
  void failWith(int status) {
    std::lock_guard lock(mutex_);
    status_ = status;
  }
  void setIndexed(bool indexed) {
    std::lock_guard lock(mutex_);
    indexed_ = indexed;
  }
  std::vector<Accepted> accepted() const {
    std::lock_guard lock(mutex_);
    return accepted_;
  }
  // This goes through accepted(), which takes the mutex itself. Locking here as well would
  // deadlock, since std::mutex is not recursive.
  std::vector<std::string> acceptedTypes() const {
    std::vector<std::string> types;
    for (const auto& a : accepted()) types.push_back(a.type);
    return types;
  }
  int attempts() const {
    std::lock_guard lock(mutex_);
    return attempts_;
  }
  std::vector<std::size_t> batchSizes() const {
    std::lock_guard lock(mutex_);
    return batchSizes_;
  }

 private:
  // The checks run from the outside in: forced status, JSON body, key, events array, then single
  // events. An attempt is counted before all of them, so refused requests count too, while a batch
  // size is recorded only once the key and the array have passed.
  LoopbackServer::Reply handle(const LoopbackServer::Request& r) {
    std::lock_guard lock(mutex_);
    ++attempts_;
    auto answer = [](int code, std::string body) {
      return LoopbackServer::Reply{code, std::move(body), "application/json"};
    };
    if (status_ != 0)
      return answer(status_, "{\"code\":" + std::to_string(status_) + ",\"error\":\"forced\"}");
    auto doc = json::Document::parse(r.body);
    if (!r.header("Content-Type").starts_with("application/json") || !doc)
      return answer(400, R"({"code":400,"error":"Invalid JSON request body"})");
    auto key = doc->root().member("api_key");
    if (!key || !key->isString() || key->asStringView() != kKey)
      return answer(400, R"({"code":400,"error":"Invalid API key"})");
    auto events = doc->root().member("events");
    if (!events || !events->isArray())
      return answer(400, R"({"code":400,"error":"Request missing required field"})");
    batchSizes_.push_back(events->size());
    std::string bad;
    // Collects the indexes as a comma-separated list: a batch of poison, ok1, poison, ok2 gives
    // "0,2", which goes straight into the JSON array below.
    for (std::size_t i = 0; i < events->size(); ++i)
      if (events->at(i).member("event_type")->asStringView() == "poison")
        bad += (bad.empty() ? "" : ",") + std::to_string(i);
    // One bad event refuses the whole batch and nothing of it is accepted, so the good events
    // arrive only if the client sends them again.
    if (!bad.empty()) {
      // Without indexes the error text is all the client gets. The forced answer has the same
      // shape but other text, and for that one the outage test expects that no event is dropped.
      if (!indexed_) return answer(400, R"({"code":400,"error":"Invalid event JSON"})");
      return answer(400, R"({"code":400,"error":"Invalid field values on some events",)"
                         R"("events_with_invalid_fields":{"time":[)" +
                             bad + "]}}");
    }
    for (std::size_t i = 0; i < events->size(); ++i) {
      json::Node e = events->at(i);
      accepted_.push_back({e.member("event_type")->asString(), e.member("insert_id")->asString()});
    }
    return answer(200, "{\"code\":200,\"events_ingested\":" + std::to_string(events->size()) +
                           ",\"payload_size_bytes\":1,\"server_upload_time\":1}");
  }

  // Guards all the fields below; mutable lets the const getters lock it.
  mutable std::mutex mutex_;
  int status_ = 0;
  bool indexed_ = true;
  int attempts_ = 0;
  std::vector<Accepted> accepted_;
  std::vector<std::size_t> batchSizes_;
};

class UploadTest : public ::testing::Test {
 protected:
  // The member service is declared before server_, so it is built earlier and destroyed later, and
  // the installed handler does not outlive the object it points to.
  UploadTest() : server_(std::make_unique<LoopbackServer>()) { service.install(*server_); }

  UploadClient::Config config() {
    UploadClient::Config c;
    // The origin is remembered so that a configuration made while the server is stopped still has
    // its address, and so that startServer() can find the port.
    c.serverOrigin = server_ ? server_->url() : origin_;
    origin_ = c.serverOrigin;
    c.apiKey = kKey;
    c.queueFile = dir.path() / "analytics-queue.jsonl";
    c.appVersion = "1.4.0";
    c.osVersion = "6.1.0";
    c.deviceModel = "Test Device";
    c.language = "en";
    c.retryBaseSeconds = 30;
    c.retryMaxSeconds = 100;
    // Each configuration gets its own seed: 7, then 8, and so on. Random ids are therefore
    // repeatable between runs but differ between two clients of one test, as they would after a
    // real restart. Copies of the lambda share one generator through the pointer.
    auto rng = std::make_shared<std::mt19937>(seed_++);
    c.randomBytes = [rng](unsigned char* out, std::size_t n) {
      for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>((*rng)() & 0xFF);
    };
    return c;
  }
  std::unique_ptr<UploadClient> makeClient(UploadClient::Config c) {
    return std::make_unique<UploadClient>(std::move(c), clock, wall);
  }
  std::unique_ptr<UploadClient> makeClient() { return makeClient(config()); }

  // Polls until no upload is in flight (the loopback round trip takes real time).
  void settle(UploadClient& client) {
    // The limit needs the real clock: the manual one stands still while the request travels, so it
    // would not end a hanging loop.
    SteadyClock real;
    const double end = real.seconds() + 10;
    // Polls at least once, because a due batch is started by poll() itself. When one batch is
    // answered and the next is already due, sending() stays true and the loop carries on through
    // it.
    do {
      client.poll();
    } while (client.sending() && real.seconds() < end);
    ASSERT_FALSE(client.sending()) << "no answer from the loopback server";
  }
  // The clock moves in one jump and the client learns of it at the next poll, so a jump past
  // several pauses would not give several attempts.
  void advance(UploadClient& client, double seconds) {
    clock.advance(seconds);
    settle(client);
  }

  void stopServer() { server_.reset(); }
  void startServer() {
    // Reuses the port after the last colon of the remembered origin, because clients made before
    // the stop still point there. The handler has to be installed again on the new server.
    server_ = std::make_unique<LoopbackServer>(std::stoi(origin_.substr(origin_.rfind(':') + 1)));
    service.install(*server_);
  }
  LoopbackServer& server() { return *server_; }

  TempDir dir;
  ManualClock clock{100};
  ManualWallClock wall{kLocalTicks, kOffsetMinutes};
  FakeService service;

 private:
  std::unique_ptr<LoopbackServer> server_;
  std::string origin_;
  unsigned seed_ = 7;
};

// One event and one identify call go out in a single request, which is then read field by field.
TEST_F(UploadTest, EventsArriveWithTheirFields) {
  auto client = makeClient();
  client->setUserId("50DF92E291CCD4C3");
  client->logEvent("start_workout", {{"start_level", std::int64_t{2}},
                                     {"start_music", std::string("EDM")},
                                     {"ratio", 0.5},
                                     {"first", true}});
  client->setUserProperties(
      {{"user_level", std::string("beginner")}, {"user_gender", std::int64_t{1}}});
  // Makes the two events due without moving the clock, which also keeps the time fields at the
  // value of kUnixMs.
  client->flushNow();
  settle(*client);

  auto requests = server().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/2/httpapi");
  EXPECT_TRUE(requests[0].header("Content-Type").starts_with("application/json"));
  auto doc = json::Document::parse(requests[0].body);
  ASSERT_TRUE(doc) << doc.message();
  json::Node root = doc->root();
  EXPECT_EQ(root.member("api_key")->asString(), kKey);
  json::Node events = *root.member("events");
  ASSERT_EQ(events.size(), 2u);

  json::Node e = events.at(0);
  // Returns a marker for an absent or non-string field, so the comparison fails with a readable
  // message and no empty value is dereferenced.
  auto str = [](json::Node n, const char* key) {
    auto m = n.member(key);
    return m && m->isString() ? m->asString() : std::string("<missing>");
  };
  EXPECT_EQ(str(e, "event_type"), "start_workout");
  EXPECT_EQ(str(e, "user_id"), "50DF92E291CCD4C3");
  EXPECT_EQ(str(e, "device_id"), client->deviceId());
  // The device id is a UUID of 36 characters with an R at the end; only the part before it has the
  // UUID form.
  EXPECT_TRUE(client->deviceId().ends_with('R') &&
              isUuidV4(std::string_view(client->deviceId()).substr(0, 36)))
      << client->deviceId();
  EXPECT_TRUE(isUuidV4(str(e, "insert_id"))) << str(e, "insert_id");
  EXPECT_NE(str(e, "insert_id"), str(events.at(1), "insert_id"));
  ASSERT_TRUE(e.member("time") && e.member("time")->isInteger());
  EXPECT_EQ(e.member("time")->asInt(), kUnixMs);
  // The session id equals the event time here because the wall clock did not move between creating
  // the client and logging.
  EXPECT_EQ(e.member("session_id")->asInt(), kUnixMs);
  EXPECT_EQ(str(e, "platform"), "Linux");
  EXPECT_EQ(str(e, "os_name"), "linux");
  EXPECT_EQ(str(e, "os_version"), "6.1.0");
  EXPECT_EQ(str(e, "app_version"), "1.4.0");
  EXPECT_EQ(str(e, "device_model"), "Test Device");
  EXPECT_EQ(str(e, "language"), "en");
  json::Node props = *e.member("event_properties");
  EXPECT_EQ(props.member("start_level")->asInt(), 2);
  // Whole numbers must stay integers in the JSON; 2 sent as 2.0 would pass the value check above
  // but not this one.
  EXPECT_TRUE(props.member("start_level")->isInteger());
  EXPECT_EQ(str(props, "start_music"), "EDM");
  EXPECT_EQ(props.member("ratio")->asDouble(), 0.5);
  EXPECT_TRUE(props.member("first")->asBool());

  json::Node identify = events.at(1);
  // User properties travel as an event of their own, in the same queue and order as the others,
  // with the values wrapped in $set.
  EXPECT_EQ(str(identify, "event_type"), "$identify");
  EXPECT_EQ(str(identify, "user_id"), "50DF92E291CCD4C3");
  json::Node set = *identify.member("user_properties")->member("$set");
  EXPECT_EQ(str(set, "user_level"), "beginner");
  EXPECT_EQ(set.member("user_gender")->asInt(), 1);
  EXPECT_EQ(client->queued(), 0u);
}

TEST_F(UploadTest, UserIdsTheServiceRefusesAreLeftOut) {
  auto client = makeClient();
  client->setUserId("null");
  client->logEvent("one");
  client->setUserId("50DF92E291CCD4C3");
  // An empty id also clears the valid one set just before, so the second event carries no user_id
  // at all.
  client->setUserId("");
  client->logEvent("two");
  client->flushNow();
  settle(*client);
  auto requests = server().requests();
  ASSERT_EQ(requests.size(), 1u);
  auto doc = json::Document::parse(requests[0].body);
  ASSERT_TRUE(doc);
  json::Node events = *doc->root().member("events");
  ASSERT_EQ(events.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) EXPECT_FALSE(events.at(i).member("user_id").has_value());
}

TEST_F(UploadTest, BatchesWaitForTheIntervalOrTheThresholdAndStaySmall) {
  auto client = makeClient();
  for (int i = 0; i < 5; ++i) client->logEvent("e" + std::to_string(i));
  // At 29 s the batch is still held back; one more second completes the 30 s interval.
  advance(*client, 29);
  EXPECT_EQ(service.attempts(), 0) << "five events go before the interval ran out";
  advance(*client, 1);
  EXPECT_EQ(service.batchSizes(), (std::vector<std::size_t>{5}));

  // Thirty events reach the threshold, so they leave without the clock moving.
  for (int i = 0; i < 30; ++i) client->logEvent("threshold");
  settle(*client);
  EXPECT_EQ(service.batchSizes(), (std::vector<std::size_t>{5, 30})) << "thirty go at once";

  // A burst goes in full batches; the rest waits for the interval like any other events.
  for (int i = 0; i < 120; ++i) client->logEvent("bulk");
  settle(*client);
  EXPECT_EQ(service.batchSizes(), (std::vector<std::size_t>{5, 30, 50, 50}));
  advance(*client, 30);
  EXPECT_EQ(service.batchSizes(), (std::vector<std::size_t>{5, 30, 50, 50, 20}));
  // 5 + 30 + 120 = 155, so nothing was lost or sent twice across the batches.
  EXPECT_EQ(service.accepted().size(), 155u);
  EXPECT_EQ(client->queued(), 0u);
}

struct OutageCase {
  const char* name;
  int status;  // 0: the server is not there at all
};

class OutageTest : public UploadTest, public ::testing::WithParamInterface<OutageCase> {};

TEST_P(OutageTest, BacksOffExponentiallyAndDeliversOnceBack) {
  const OutageCase c = GetParam();
  // The configuration must be taken before the server stops, because it reads the address from the
  // running server.
  auto cfg = config();
  if (c.status == 0)
    stopServer();
  else
    service.failWith(c.status);
  auto client = makeClient(cfg);
  client->logEvent("while_down_1");
  client->logEvent("while_down_2");

  // Attempts at 30 s (the interval), then after pauses of 30, 60 and 100 s (the cap).
  auto attempts = [&] { return c.status == 0 ? -1 : service.attempts(); };
  advance(*client, 30);
  if (c.status) {
    EXPECT_EQ(attempts(), 1);
  }
  // The pause doubles from 30 to 60; the next doubling to 120 is cut to retryMaxSeconds, 100, and
  // stays there. Each round looks one second before the end of the pause and again at its end.
  for (double pause : {30.0, 60.0, 100.0, 100.0}) {
    const int before = attempts();
    advance(*client, pause - 1);
    if (c.status) {
      EXPECT_EQ(attempts(), before) << "retried within the " << pause << " s pause";
    }
    advance(*client, 1);
    if (c.status) {
      EXPECT_EQ(attempts(), before + 1) << "no retry after the " << pause << " s pause";
    }
  }
  EXPECT_EQ(client->queued(), 2u);
  EXPECT_TRUE(service.accepted().empty());

  // Back up: the next try delivers both, once.
  if (c.status == 0)
    startServer();
  else
    service.failWith(0);
  client->logEvent("after");
  // The last failure started another capped pause, so a full 100 s must pass before the next try.
  advance(*client, 100);
  EXPECT_EQ(service.acceptedTypes(),
            (std::vector<std::string>{"while_down_1", "while_down_2", "after"}));
  EXPECT_EQ(client->queued(), 0u);

  // A success resets the pause: the next failure waits only the base time again.
  if (c.status == 0)
    stopServer();
  else
    service.failWith(c.status);
  client->logEvent("later");
  // This attempt comes after the normal 30 s interval and fails. With the service back, 30 s more
  // are enough only if the earlier success reset the pause; a leftover pause of 100 s would keep
  // the event waiting.
  advance(*client, 30);
  if (c.status == 0)
    startServer();
  else
    service.failWith(0);
  advance(*client, 30);
  EXPECT_EQ(service.acceptedTypes().back(), "later");
}

// The case names become part of the test names, so they must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Outages, OutageTest,
                         ::testing::Values(OutageCase{"unavailable", 503},
                                           // A 400 that names no event refuses none of them.
                                           OutageCase{"bad_request", 400},
                                           OutageCase{"throttled", 429},
                                           OutageCase{"server_error", 500},
                                           OutageCase{"gateway_timeout", 504},
                                           OutageCase{"connection_refused", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UploadTest, RestartLosesNothingAndResendsNothingAccepted) {
  std::string deviceId;
  {
    // The end of this block destroys the client and stands for a program exit; the client made
    // afterwards finds the same queue file.
    auto client = makeClient();
    deviceId = client->deviceId();
    for (int i = 0; i < 5; ++i) client->logEvent("sent_" + std::to_string(i));
    client->flushNow();
    settle(*client);
    ASSERT_EQ(service.accepted().size(), 5u);
    service.failWith(503);
    for (int i = 0; i < 5; ++i) client->logEvent("kept_" + std::to_string(i));
    client->flushNow();
    settle(*client);
    // Logged without a poll in between: the destructor must still write them.
    client->logEvent("kept_last");
  }
  service.failWith(0);
  auto client = makeClient();
  // The second configuration has another seed, so an equal id shows that it was stored and not
  // generated again.
  EXPECT_EQ(client->deviceId(), deviceId);
  // Five events refused with 503 plus kept_last make six; the five accepted earlier must not come
  // back.
  EXPECT_EQ(client->queued(), 6u);
  client->flushNow();
  settle(*client);

  auto accepted = service.accepted();
  std::set<std::string> ids;
  // insert() reports false for an id already in the set, which would mean that the event was
  // accepted twice.
  for (const auto& a : accepted) EXPECT_TRUE(ids.insert(a.insertId).second) << a.type << " twice";
  EXPECT_EQ(accepted.size(), 11u);
  EXPECT_EQ(accepted.back().type, "kept_last");
  EXPECT_EQ(client->queued(), 0u);
}

TEST_F(UploadTest, RestartDuringAnUploadResendsWithTheSameInsertIds) {
  // Delays the answer by 2 s so that the client can be destroyed while its request is still open.
  // This handler records nothing in the service.
  server().on("POST", "/2/httpapi", [](const LoopbackServer::Request&) {
    LoopbackServer::Reply slow{200, R"({"code":200})"};
    slow.delaySeconds = 2;
    return slow;
  });
  {
    auto client = makeClient();
    client->logEvent("a");
    client->logEvent("b");
    client->flushNow();
    // settle() would wait for the answer, so this loop polls only until the server has received
    // the request.
    SteadyClock real;
    const double end = real.seconds() + 10;
    while (server().requestCount() == 0 && real.seconds() < end) client->poll();
    ASSERT_EQ(server().requestCount(), 1u);
    ASSERT_TRUE(client->sending());
  }  // gone before the answer came
  service.install(server());
  auto client = makeClient();
  // Events leave the queue only once their upload is confirmed, so both are still there after the
  // restart.
  ASSERT_EQ(client->queued(), 2u);
  client->flushNow();
  settle(*client);

  auto requests = server().requests();
  ASSERT_EQ(requests.size(), 2u);
  auto ids = [](const std::string& body) {
    auto doc = json::Document::parse(body);
    std::vector<std::string> out;
    json::Node events = *doc->root().member("events");
    for (std::size_t i = 0; i < events.size(); ++i)
      out.push_back(events.at(i).member("insert_id")->asString());
    return out;
  };
  // Sending the same insert ids again lets the service recognise events that it may have taken the
  // first time.
  EXPECT_EQ(ids(requests[0].body), ids(requests[1].body));
  EXPECT_EQ(service.acceptedTypes(), (std::vector<std::string>{"a", "b"}));
}

struct RejectCase {
  const char* name;
  bool indexed;  // the answer names the bad events
  std::vector<std::string> logged;
};

TEST_F(UploadTest, RefusedEventsAreDroppedAndTheRestStillFlows) {
  const RejectCase cases[] = {
      {"named in a batch", true, {"ok1", "poison", "ok2", "ok3"}},
      {"unnamed in a batch", false, {"ok1", "ok2", "poison", "ok3", "ok4"}},
      {"alone", false, {"poison"}},
      {"two named", true, {"poison", "ok1", "poison", "ok2"}},
  };
  for (const RejectCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one directory, so events left from the previous case would otherwise be
    // loaded here.
    std::filesystem::remove(config().queueFile);
    // A new service per case starts with an empty accepted list.
    FakeService fresh;
    fresh.setIndexed(c.indexed);
    fresh.install(server());
    auto client = makeClient();
    for (const auto& type : c.logged) client->logEvent(type);
    client->flushNow();
    settle(*client);
    // Shows that a refused event does not block the queue for what is logged after it.
    client->logEvent("later");
    client->flushNow();
    settle(*client);

    std::vector<std::string> expected;
    for (const auto& type : c.logged)
      if (type != "poison") expected.push_back(type);
    expected.push_back("later");
    EXPECT_EQ(fresh.acceptedTypes(), expected);
    EXPECT_EQ(client->queued(), 0u);
    bool logged = false;
    for (const auto& line : log::recentLines())
      logged = logged || (line.find("analytics: the service refused") != std::string::npos &&
                          line.find("poison") != std::string::npos);
    EXPECT_TRUE(logged);
    // Must happen before the end of the round: fresh is destroyed there, and the server would keep
    // a handler pointing to it.
    service.install(server());
  }
}

// A proxy's or a broken service's plain 400 says nothing about the events: not one is dropped,
// however often it comes, and all arrive once the service answers again.
TEST_F(UploadTest, PlainBadRequestDropsNothing) {
  server().reply("POST", "/2/httpapi",
                 {400, "<html><body>400 Bad Request</body></html>", "text/html"});
  auto client = makeClient();
  // 28 events stay below the threshold of 30, so only the explicit flushes cause uploads.
  for (int i = 0; i < 28; ++i) client->logEvent("event_" + std::to_string(i));
  for (int round = 0; round < 6; ++round) {
    client->flushNow();
    settle(*client);
  }
  EXPECT_EQ(client->queued(), 28u);

  service.install(server());
  // The clock has not moved since the failures, so flushNow() has to override the retry pause for
  // this to deliver.
  client->flushNow();
  settle(*client);
  EXPECT_EQ(service.accepted().size(), 28u);
  EXPECT_EQ(client->queued(), 0u);
}

TEST_F(UploadTest, RefusedKeyStopsSendingButKeepsTheEvents) {
  auto cfg = config();
  // The key has the right length and only hex digits, so it passes the client's own check and is
  // refused by the service's answer.
  cfg.apiKey = "ffffffffffffffffffffffffffffffff";
  auto client = makeClient(cfg);
  client->logEvent("a");
  client->flushNow();
  settle(*client);
  EXPECT_EQ(service.attempts(), 1);
  EXPECT_FALSE(client->canSend());
  client->logEvent("b");
  // 1000 s is far longer than the longest pause of 100 s, so a client that still retried would
  // show up as a second attempt.
  advance(*client, 1000);
  EXPECT_EQ(service.attempts(), 1);
  EXPECT_EQ(client->queued(), 2u);
}

TEST_F(UploadTest, QueueBoundDropsTheOldest) {
  auto cfg = config();
  cfg.maxQueuedEvents = 10;
  service.failWith(503);
  {
    auto client = makeClient(cfg);
    for (int i = 0; i < 25; ++i) client->logEvent("e" + std::to_string(i));
    // Of e0 to e24 the bound of 10 keeps the newest, e15 to e24.
    EXPECT_EQ(client->queued(), 10u);
    client->poll();
  }
  int warnings = 0;
  for (const auto& line : log::recentLines())
    warnings += line.find("more than 10 events waiting") != std::string::npos;
  // Fifteen events were dropped but the log gets a single warning, so a long outage does not fill
  // it.
  EXPECT_EQ(warnings, 1);

  service.failWith(0);
  auto client = makeClient(cfg);
  // The bounded queue, not everything ever logged, is what the restarted client loads.
  EXPECT_EQ(client->queued(), 10u);
  client->flushNow();
  settle(*client);
  std::vector<std::string> expected;
  for (int i = 15; i < 25; ++i) expected.push_back("e" + std::to_string(i));
  EXPECT_EQ(service.acceptedTypes(), expected);
}

TEST_F(UploadTest, DamagedQueueFileKeepsWhatItCanAndTheOriginal) {
  const auto path = config().queueFile;
  {
    // The client never polls in this block; its destructor writes the event to the file.
    auto client = makeClient();
    service.failWith(503);
    client->logEvent("survivor");
  }
  // Appends a cut-off JSON object and a line of plain text after the intact one, as a broken write
  // might leave them.
  std::ofstream(path, std::ios::app) << "{\"event_type\":\"half\",\"insert_id\"\n"
                                     << "not json at all\n";
  service.failWith(0);
  auto client = makeClient();
  EXPECT_EQ(client->queued(), 1u);
  bool aside = false;
  // The rest of the name after the prefix is chosen by the client, so the directory is searched by
  // prefix.
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    aside = aside || e.path().filename().string().starts_with("analytics-queue.jsonl.broken-");
  EXPECT_TRUE(aside) << "the damaged original is kept";
  client->flushNow();
  settle(*client);
  EXPECT_EQ(service.acceptedTypes(), (std::vector<std::string>{"survivor"}));
}

TEST_F(UploadTest, ConfigurationThatCannotBeSentToKeepsEvents) {
  // Each entry spoils one setting of an otherwise working configuration, so a failure points at
  // that setting.
  const std::pair<const char*, std::function<void(UploadClient::Config&)>> cases[] = {
      {"short key", [](auto& c) { c.apiKey = "0123"; }},
      {"key not hex", [](auto& c) { c.apiKey = "0123456789abcdef0123456789abcdeg"; }},
      {"no origin", [](auto& c) { c.serverOrigin = ""; }},
      {"plain http to another host", [](auto& c) { c.serverOrigin = "http://analytics.example"; }},
      {"other scheme", [](auto& c) { c.serverOrigin = "ftp://127.0.0.1"; }},
      {"credentials in origin", [](auto& c) { c.serverOrigin = "https://u:p@analytics.example"; }},
  };
  for (const auto& [name, edit] : cases) {
    SCOPED_TRACE(name);
    std::filesystem::remove(config().queueFile);
    auto cfg = config();
    edit(cfg);
    auto client = makeClient(cfg);
    EXPECT_FALSE(client->canSend());
    client->logEvent("kept");
    client->flushNow();
    // Neither the flush nor the passing of several intervals may start an upload or drop the
    // event.
    advance(*client, 100);
    EXPECT_EQ(client->queued(), 1u);
  }
  EXPECT_EQ(service.attempts(), 0);

  auto cfg = config();
  cfg.serverOrigin = "https://analytics.example/";
  // A trailing slash on the origin is accepted. Only canSend() is asked and nothing is polled, so
  // the test contacts no outside host.
  EXPECT_TRUE(makeClient(cfg)->canSend());
  // Looks for the first half of the key, so a shortened key in the log would be found as well.
  for (const auto& line : log::recentLines())
    EXPECT_EQ(line.find("0123456789abcdef"), std::string::npos) << "key in the log: " << line;
}

TEST_F(UploadTest, DrainSendsEverythingOrGivesUpOnFailure) {
  auto client = makeClient();
  for (int i = 0; i < 120; ++i) client->logEvent("end");
  // drain() also sends the last 20 events, which are below the threshold and would otherwise wait
  // for the interval. The manual clock does not move here.
  EXPECT_TRUE(client->drain(10));
  EXPECT_EQ(service.accepted().size(), 120u);

  service.failWith(503);
  client->logEvent("unsent");
  // Real time is measured because the limit of 10 s is a real wait; returning within 5 s shows
  // that drain() stops at the first failure and does not use up its limit.
  SteadyClock real;
  const double start = real.seconds();
  EXPECT_FALSE(client->drain(10));
  EXPECT_LT(real.seconds() - start, 5) << "drain waits out a failure";
  EXPECT_EQ(client->queued(), 1u);
}

// The first text contains "Linux" twice, and the release follows the second: taking the first
// would give 12. A text without it leaves the version empty.
TEST(DescribeDeviceTest, TakesTheModelAndTheKernelRelease) {
  const std::pair<const char*, const char*> cases[] = {
      {"Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64", "6.1.0-18-amd64"},
      {"Linux 6.8", "6.8"},
      {"Some OS", ""},
      {"", ""},
  };
  for (const auto& [os, version] : cases) {
    UploadClient::Config c;
    describeDevice(c, SystemInfo{"LENOVO 20XW", os, "English", "en_US"});
    EXPECT_EQ(c.osVersion, version) << os;
    EXPECT_EQ(c.deviceModel, "LENOVO 20XW");
  }
}

}  // namespace
}  // namespace engine::analytics
