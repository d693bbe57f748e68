// Running the server: one command, a health check, a clean stop on SIGTERM, its own TLS
// certificate, no secret in its logs or its database, its signing key kept owner-only, its
// settings checked, and file contents in an S3-compatible store.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "server/blob_store.h"
#include "server/config.h"
#include "server/log.h"
#include "tests/server/server_fixture.h"
#include "tests/support/cloud/server_process.h"
#include "tests/support/loopback_server.h"

namespace kavro::testing {
namespace {

// Reads in binary mode so that database files come through unchanged. A file that cannot be opened
// gives an empty string.
std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the real program as a separate process, since the exit code, the signal handling and the
// log output cannot be seen from a server inside the test.
TEST(ServerProcessTest, OneCommandHealthAndACleanStop) {
  engine::testing::TempDir dir;
  // Port 0 lets the system choose a free port, so parallel runs do not collide; p.port() tells
  // which one it became.
  ServerProcess p(KAVRO_CLOUD_BINARY, {"--data", (dir.path() / "data").string(), "--port", "0"},
                  dir.path() / "server.log");
  ASSERT_TRUE(p.running()) << p.log();
  ASSERT_GT(p.port(), 0);
  httplib::Client http("127.0.0.1", p.port());
  auto health = http.Get("/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  EXPECT_NE(health->body.find("\"status\":\"ok\""), std::string::npos);

  // A zero result needs the program to handle SIGTERM and leave by itself. The log is read after
  // this, so that it includes the closing lines.
  EXPECT_EQ(p.stop(SIGTERM), 0);
  const std::string log = p.log();
  EXPECT_NE(log.find("\"msg\":\"stopping\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"msg\":\"stopped\""), std::string::npos) << log;
  // Each line is one JSON object.
  std::istringstream lines(log);
  // A single stray line of plain text in the log would fail here.
  for (std::string line; std::getline(lines, line);)
    EXPECT_TRUE(engine::json::Document::parse(line).ok()) << line;
  // The key signs the links the server hands out, so other users of the machine must not be able
  // to read it. The mask leaves just the permission bits to compare.
  EXPECT_EQ(std::filesystem::status(dir.path() / "data" / "signing.key").permissions() &
                std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// Calls the parser and the settings reader directly, so no server is started.
TEST(ServerProcessTest, BadSettingsStopWithAReason) {
  engine::testing::TempDir dir;
  struct Case {
    std::vector<std::string> args;
    const char* reason;
  };
  // Only a fragment of the message is matched, so its wording may change around it. 99999 is above
  // the highest port, 65535, and the third row gives a certificate without its key.
  for (const Case& c : {Case{{"--port", "1"}, "--data DIR is needed"},
                        Case{{"--data", "x", "--port", "99999"}, "--port needs a port number"},
                        Case{{"--data", "x", "--tls-cert", "c.pem"}, "go together"},
                        Case{{"--data", "x", "--secret", "y"}, "unknown option"}}) {
    auto parsed = cloud::ParseArguments(c.args);
    ASSERT_FALSE(parsed.ok());
    EXPECT_NE(parsed.message().find(c.reason), std::string::npos) << parsed.message();
  }
  cloud::ServerConfig config;
  EXPECT_FALSE(cloud::ApplySettingsText(config, R"({"threads": 0})").ok());
  EXPECT_FALSE(cloud::ApplySettingsText(config, R"({"passwordOpsLimit": 0})").ok());
  ASSERT_TRUE(cloud::ApplySettingsText(config, R"({"titleId": "ABCDE", "port": 9000})").ok());
  EXPECT_EQ(config.titleId, "ABCDE");
  EXPECT_EQ(config.port, 9000);
  // The same config went through two refused texts first, so this also shows that the refused 0
  // was not left behind.
  EXPECT_EQ(config.threads, 8);  // absent members keep their values
}

// Guards g_lines, since the server may log from several threads at once.
std::mutex g_linesMutex;
std::vector<std::string> g_lines;
// Copies the line, because a string_view does not own its text and the lines are searched long
// after the call.
void Collect(std::string_view line) {
  std::lock_guard lock(g_linesMutex);
  g_lines.emplace_back(line);
}

// Uses each kind of secret in real calls, then searches the raw bytes of the data folder and the
// collected log for them.
TEST(ServerSecretsTest, NoPasswordTicketOrTokenInTheLogsOrTheDatabase) {
  TestServer s;
  KAVRO_NEED_SERVER(s);
  // Set before the first request, so the lines about registration and log-in are collected too.
  cloud::SetLogSink(&Collect);
  ApiClient api(s.port());
  const std::string password = "unmistakable-Pa55word";
  const SignedIn me = api.registerAccount("me@example.org", password);
  const SignedIn again = ApiClient::signedIn(api.login("me@example.org", password));
  Answer files = api.withToken(again, "/File/InitiateFileUploads",
                               "{" + ApiClient::entity(again) + ",\"FileNames\":[\"a.json\"]}");
  ASSERT_TRUE(files.ok());
  const std::string link =
      files.data().member("UploadDetails")->at(0).member("UploadUrl")->asString();
  ASSERT_EQ(api.raw("PUT", link, "x").status, 200);
  // The order matters: once the server has stopped, no request is still logging or writing, so the
  // sink can be removed and g_lines and the files read without the lock.
  s.stop();
  cloud::SetLogSink(nullptr);

  std::string everything;
  // Takes in the whole data folder, not just the database, so stored file contents and any side
  // files are searched as well.
  for (const auto& e : std::filesystem::recursive_directory_iterator(s.dataDir()))
    if (e.is_regular_file()) everything += ReadAll(e.path());
  std::string logs;
  for (const auto& l : g_lines) logs += l + "\n";
  // The 3 skips "&s=", and the signature runs to the end of the link. It is searched for alone,
  // because the path of a request may well be logged.
  const std::string signature = link.substr(link.find("&s=") + 3);
  for (const std::string& secret :
       {password, me.ticket, me.entityToken, again.ticket, again.entityToken, signature}) {
    EXPECT_EQ(everything.find(secret), std::string::npos) << "stored: " << secret;
    EXPECT_EQ(logs.find(secret), std::string::npos) << "logged: " << secret;
  }
  // Proves that lines were collected at all; with an empty log the searches above would pass
  // without testing anything.
  EXPECT_NE(logs.find("/File/InitiateFileUploads"), std::string::npos);
}

TEST(ServerTlsTest, ServesHttpsWithItsOwnCertificate) {
  engine::testing::TempDir dir;
  const auto cert = dir.path() / "cert.pem", key = dir.path() / "key.pem";
  // Makes a self-signed certificate valid for a day. -nodes leaves the key unencrypted, so the
  // server can load it without a passphrase.
  const std::string cmd =
      "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -days 1 "
      "-keyout " +
      key.string() + " -out " + cert.string() + " 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "no openssl program";
  cloud::ServerConfig config;
  config.dataDir = dir.path() / "data";
  config.port = 0;
  config.tlsCert = cert.string();
  config.tlsKey = key.string();
  auto server = cloud::CloudServer::Create(config);
  ASSERT_TRUE(server.ok()) << server.message();
  (*server)->Start();
  httplib::SSLClient https("127.0.0.1", (*server)->port());
  // The certificate is self-signed, so no authority vouches for it and verification would fail.
  https.enable_server_certificate_verification(false);
  auto health = https.Get("/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  httplib::Client plain("127.0.0.1", (*server)->port());
  // With a certificate set, the port speaks TLS only: a plain HTTP request gets no response, which
  // makes the result false.
  EXPECT_FALSE(plain.Get("/health"));
  (*server)->Stop();
}

TEST(S3BlobsTest, SignedObjectRequests) {
  engine::testing::LoopbackServer s3;
  std::map<std::string, std::string> objects;
  std::mutex m;
  std::vector<std::string> authorizations;
  const std::string path = "/bucket/files/blobkey12345678";
  // The handler may run on the server's own thread, so the mutex guards both the map and the
  // recorded headers.
  auto handle = [&](const engine::testing::LoopbackServer::Request& r) {
    std::lock_guard lock(m);
    authorizations.push_back(r.header("Authorization"));
    engine::testing::LoopbackServer::Reply reply;
    // Requests without the date or the content hash are refused, so a client that left them out
    // would already fail at the first Put.
    if (r.header("x-amz-date").empty() || r.header("x-amz-content-sha256").empty()) {
      reply.status = 403;
      return reply;
    }
    if (r.method == "PUT") objects[r.path] = r.body;
    if (r.method == "GET") {
      auto it = objects.find(r.path);
      if (it == objects.end())
        reply.status = 404;
      else
        reply.body = it->second;
    }
    if (r.method == "DELETE") {
      objects.erase(r.path);
      // 204 carries no body, and the client has to take it as success just like 200.
      reply.status = 204;
    }
    return reply;
  };
  // Only this path is served. It fixes how a key is mapped: the bucket, then "files/", then the
  // key.
  for (const char* method : {"PUT", "GET", "DELETE"}) s3.on(method, path, handle);

  cloud::S3Settings settings;
  settings.endpoint = s3.url();
  settings.bucket = "bucket";
  settings.region = "eu-central-1";
  settings.accessKey = "AKIDEXAMPLE";
  settings.secretKey = "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY";
  auto blobs = cloud::OpenS3Blobs(settings);
  ASSERT_TRUE(blobs.ok()) << blobs.message();
  auto put = (*blobs)->Put("blobkey12345678", "contents");
  ASSERT_TRUE(put.ok()) << put.message();
  auto got = (*blobs)->Get("blobkey12345678");
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->value_or(""), "contents");
  ASSERT_TRUE((*blobs)->Delete("blobkey12345678").ok());
  // A missing object is not an error: the 404 becomes a successful result that holds no value.
  EXPECT_FALSE((*blobs)->Get("blobkey12345678").value().has_value());
  EXPECT_FALSE((*blobs)->Put("../escape", "x").ok());
  // Put, Get, Delete and the second Get make four requests. The check is a lower bound, so
  // repeated requests are allowed.
  ASSERT_GE(authorizations.size(), 4u);
  for (const auto& a : authorizations) {
    // rfind with position 0 matches only at the start of the string, so this is a prefix test.
    EXPECT_EQ(a.rfind("AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/", 0), 0u) << a;
    EXPECT_NE(a.find("/eu-central-1/s3/aws4_request"), std::string::npos) << a;
    // The secret key is used to compute the signature and must not be sent itself.
    EXPECT_EQ(a.find(settings.secretKey), std::string::npos);
  }
}

}  // namespace
}  // namespace kavro::testing
