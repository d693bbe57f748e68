// The API calls, the file links and the recovery page.
#include "server/service.h"

#include <chrono>
#include <ctime>
#include <set>
#include <thread>

#include <fmt/core.h>

#include "engine/core/json.h"
#include "server/log.h"

namespace kavro::cloud {

namespace {

using engine::json::Node;
using engine::json::Writer;

// Times in this file are counted in microseconds; the larger units build on this one. Only the
// expiry inside signed links is in whole seconds.
constexpr std::int64_t kSecond = 1'000'000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;
constexpr std::size_t kMaxApiBody = 64 * 1024;
constexpr std::string_view kEntityType = "title_player_account";

// Turns a setting that may be fractional into microseconds: 1.5 with kHour gives 5,400,000,000.
// What is left below a microsecond is dropped.
std::int64_t Micros(double count, std::int64_t unit) {
  return static_cast<std::int64_t>(count * static_cast<double>(unit));
}

// Codes that are not listed, 500 among them, fall through to the text for an internal error.
std::string_view StatusText(int code) {
  switch (code) {
    case 200:
      return "OK";
    case 400:
      return "BadRequest";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "NotFound";
    case 413:
      return "RequestEntityTooLarge";
    case 429:
      return "TooManyRequests";
    case 503:
      return "ServiceUnavailable";
    default:
      return "InternalServerError";
  }
}

// One kind of refusal: the HTTP status, the name and the number the client sees. The name is a
// view, so it must point at text that lives as long as the program, as the literals below do.
struct ApiError {
  int http;
  std::string_view name;
  int code;
};

// The errors this server answers with.
constexpr ApiError kInvalidParams{400, "InvalidParams", 1000};
constexpr ApiError kAccountNotFound{400, "AccountNotFound", 1001};
constexpr ApiError kInvalidTitleId{400, "InvalidTitleId", 1004};
constexpr ApiError kInvalidEmailAddress{400, "InvalidEmailAddress", 1005};
constexpr ApiError kEmailAddressNotAvailable{400, "EmailAddressNotAvailable", 1006};
constexpr ApiError kInvalidPassword{400, "InvalidPassword", 1008};
constexpr ApiError kFileNotFound{400, "FileNotFound", 1045};
constexpr ApiError kNotAuthenticated{401, "NotAuthenticated", 1074};
constexpr ApiError kNotAuthorized{403, "NotAuthorized", 1089};
constexpr ApiError kInvalidSessionTicket{401, "InvalidSessionTicket", 1100};
constexpr ApiError kInternalServerError{500, "InternalServerError", 1110};
constexpr ApiError kLinkedDeviceAlreadyClaimed{400, "LinkedDeviceAlreadyClaimed", 1118};
constexpr ApiError kDeviceNotLinked{400, "DeviceNotLinked", 1120};
constexpr ApiError kInvalidAPIEndpoint{404, "InvalidAPIEndpoint", 1131};
constexpr ApiError kInvalidEmailOrPassword{400, "InvalidEmailOrPassword", 1142};
constexpr ApiError kInvalidContentType{400, "InvalidContentType", 1144};
constexpr ApiError kRateLimitExceeded{429, "APIClientRequestRateLimitExceeded", 1199};
constexpr ApiError kInvalidJSONContent{400, "InvalidJSONContent", 1200};
constexpr ApiError kEntityTokenMissing{401, "EntityTokenMissing", 1334};
constexpr ApiError kEntityTokenInvalid{401, "EntityTokenInvalid", 1335};
constexpr ApiError kEntityTokenExpired{401, "EntityTokenExpired", 1336};
constexpr ApiError kFileTooLarge{400, "FileTooLarge", 1346};
constexpr ApiError kEntityFileOperationPending{400, "EntityFileOperationPending", 1350};
constexpr ApiError kNoEntityFileOperationPending{400, "NoEntityFileOperationPending", 1351};
constexpr ApiError kEntityProfileVersionMismatch{400, "EntityProfileVersionMismatch", 1352};
constexpr ApiError kFailedLoginAttemptRateLimitExceeded{429, "FailedLoginAttemptRateLimitExceeded",
                                                        1356};
constexpr ApiError kInvalidEntityType{400, "InvalidEntityType", 1373};

// Builds the error envelope. The error's name also becomes the log note, which Dispatch leaves
// alone when it is set. Zero for retryAfterSeconds leaves out both the member and the header.
HttpReply Error(const ApiError& e, std::string_view message,
                std::vector<std::pair<std::string, std::string>> details = {},
                double retryAfterSeconds = 0) {
  Writer w;
  w.beginObject();
  w.key("code");
  w.value(e.http);
  w.key("status");
  w.value(StatusText(e.http));
  w.key("error");
  w.value(e.name);
  w.key("errorCode");
  w.value(e.code);
  w.key("errorMessage");
  w.value(message);
  if (!details.empty()) {
    w.key("errorDetails");
    w.beginObject();
    for (const auto& [field, text] : details) {
      w.key(field);
      // Each field maps to an array of texts, even though there is only one text per field here.
      w.beginArray();
      w.value(text);
      w.endArray();
    }
    w.endObject();
  }
  if (retryAfterSeconds > 0) {
    w.key("retryAfterSeconds");
    // Rounds up to whole seconds so that a client does not return too early: 54.2 becomes 55,
    // while exactly 55 stays 55. The header below uses the same sum.
    w.value(static_cast<std::int64_t>(retryAfterSeconds + 0.999));
  }
  w.endObject();
  HttpReply r;
  r.status = e.http;
  r.body = w.take();
  r.logNote = std::string(e.name);
  if (retryAfterSeconds > 0)
    r.headers.emplace_back("Retry-After",
                           std::to_string(static_cast<std::int64_t>(retryAfterSeconds + 0.999)));
  return r;
}

// The detail goes to the log only; the client gets a general sentence, so database or storage
// messages do not leave the server.
HttpReply Internal(std::string_view what, const std::string& message) {
  LogError("internal failure", {{"where", std::string(what)}, {"error", message}});
  return Error(kInternalServerError, "The server could not complete the request.");
}

// The success envelope around data the writer fills.
template <class Fill>
HttpReply Ok(Fill fill) {
  Writer w;
  w.beginObject();
  w.key("code");
  w.value(200);
  w.key("status");
  w.value("OK");
  w.key("data");
  w.beginObject();
  // The callback runs inside the open "data" object. It must write whole key and value pairs and
  // close whatever it opens, or the envelope comes out malformed.
  fill(w);
  w.endObject();
  w.endObject();
  HttpReply r;
  r.body = w.take();
  return r;
}

HttpReply OkEmpty() {
  return Ok([](Writer&) {});
}

// UTC with six decimals: 1,500,000 gives "1970-01-01T00:00:01.500000Z", from second 1 and the
// remainder 500,000.
std::string Iso(std::int64_t micros) {
  const std::time_t seconds = static_cast<std::time_t>(micros / kSecond);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, micros % kSecond);
}

// A member that is missing and one that is not a string look the same to the caller. An empty
// string does count as present, so callers that need content test for it.
std::optional<std::string> Text(const Node& body, std::string_view name) {
  auto m = body.member(name);
  if (!m || !m->isString()) return std::nullopt;
  return m->asString();
}

// Only a real JSON boolean counts; the string "true" yields the fallback.
bool Flag(const Node& body, std::string_view name, bool fallback = false) {
  auto m = body.member(name);
  return m && m->isBool() ? m->asBool() : fallback;
}

// Counts characters, not bytes, for the length rules.
std::size_t Utf8Length(std::string_view s) {
  std::size_t n = 0;
  // Continuation bytes have the form 10xxxxxx and are skipped. "é" is 0xC3 0xA9, and 0xA9 & 0xC0
  // is 0x80, so the two bytes count as one character.
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

bool ValidEmail(std::string_view e) {
  if (e.size() < 3 || e.size() > 254) return false;
  const auto at = e.find('@');
  if (at == std::string_view::npos || at == 0 || e.find('@', at + 1) != std::string_view::npos)
    return false;
  const auto domain = e.substr(at + 1);
  if (domain.size() < 3 || domain.find('.') == std::string_view::npos || domain.front() == '.' ||
      domain.back() == '.')
    return false;
  // Spaces, control characters, brackets and separators would change how the address reads in a
  // mail header. Bytes above 0x7f are let through.
  for (unsigned char c : e)
    if (c <= ' ' || c == 0x7f || c == '<' || c == '>' || c == '"' || c == ',' || c == ';')
      return false;
  return true;
}

// Lengths are in characters, so a password of 100 characters may take up to 400 bytes.
// Registration and the reset page share this rule.
bool ValidPassword(std::string_view p) {
  const std::size_t n = Utf8Length(p);
  return n >= 6 && n <= 100;
}

// File names: what the service allows, and never a path.
bool ValidFileName(std::string_view name) {
  // The allowed characters include the dot but no slash, so "." and ".." are the names that must
  // be refused separately.
  if (name.empty() || name.size() > 100 || name == "." || name == "..") return false;
  for (char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '(' ||
          c == ')' || c == '_' || c == '-' || c == '.'))
      return false;
  return true;
}

bool ValidDeviceId(std::string_view id) {
  if (id.empty() || id.size() > 200) return false;
  for (unsigned char c : id)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

// The limit is in bytes, not characters. It bounds text from the client that goes into the store
// or into a counter's name.
std::string Clip(std::string s, std::size_t n) {
  if (s.size() > n) s.resize(n);
  return s;
}

// Writes one member into an object the caller has already opened. The type is given under two
// keys, and NeedEntity likewise accepts either one.
void WriteEntity(Writer& w, const std::string& entityId) {
  w.key("Entity");
  w.beginObject();
  w.key("Id");
  w.value(entityId);
  w.key("Type");
  w.value(kEntityType);
  w.key("TypeString");
  w.value(kEntityType);
  w.endObject();
}

// Both kinds of quotes are replaced as well, so the result can stand inside an attribute value, as
// the token does in the reset form.
std::string HtmlEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Fields of an application/x-www-form-urlencoded body.
std::map<std::string, std::string> FormFields(std::string_view body) {
  std::map<std::string, std::string> out;
  // Decodes one name or one value. The body is split at "&" and "=" before this runs, so an
  // encoded "%26" becomes part of the value and does not end it.
  auto decode = [](std::string_view s) {
    std::string r;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '+') {
        r += ' ';
      } else if (s[i] == '%' && i + 2 < s.size() &&
                 std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
                 std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
        // Both digits were checked above, so stoi cannot throw: "%41" gives 0x41, "A". An
        // incomplete or wrong escape such as "%4" or "%zz" is kept as it stands.
        r += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
        i += 2;
      } else {
        r += s[i];
      }
    }
    return r;
  };
  while (!body.empty()) {
    const auto amp = body.find('&');
    const auto pair = body.substr(0, amp);
    const auto eq = pair.find('=');
    // A piece without "=" is ignored, and of two fields with the same name the later one wins.
    if (eq != std::string_view::npos) out[decode(pair.substr(0, eq))] = decode(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    body.remove_prefix(amp + 1);
  }
  return out;
}

// The title is escaped here but content goes in as HTML, so callers must escape whatever they put
// into it.
HttpReply Page(int status, std::string_view title, const std::string& content) {
  HttpReply r;
  r.status = status;
  r.contentType = "text/html; charset=utf-8";
  r.body = fmt::format(
      "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
      "content=\"width=device-width\"><title>{0}</title><style>body{{font-family:sans-serif;"
      "max-width:28em;margin:3em auto;padding:0 1em}}input{{display:block;width:100%;margin:.3em "
      "0 1em;padding:.5em}}button{{padding:.6em 1.5em}}</style></head><body><h1>{0}</h1>{1}"
      "</body></html>",
      HtmlEscape(title), content);
  // The page holds the recovery token: no caching, no referrer, no framing, no scripts.
  r.headers = {{"Cache-Control", "no-store"},
               {"Referrer-Policy", "no-referrer"},
               {"X-Frame-Options", "DENY"},
               {"Content-Security-Policy",
                "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'"}};
  return r;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

struct Service::Context {
  // A reference: the HttpCall must outlive the context, which lives for a single Api call.
  const HttpCall& call;
  engine::json::Document doc;
  // Read once per call, so that expiry checks, counting windows and stored times within one
  // request agree with each other.
  std::int64_t now;
  std::optional<Account> account;  ///< the caller, after NeedTicket or NeedEntity
  // Set together with account. Its deviceId is what UnlinkAndroidDeviceID falls back on when the
  // request names no device.
  Session session;
  Node body() const { return doc.root(); }
};

// Opens everything the API needs, in order: data folder, database, file contents, signing key,
// mailer. The first failure among these is returned, so a Service is handed out only with its
// parts in place.
engine::Result<std::unique_ptr<Service>> Service::Create(ServerConfig config) {
  std::unique_ptr<Service> s(new Service());
  std::error_code ec;
  std::filesystem::create_directories(config.dataDir, ec);
  if (ec) return engine::fail(fmt::format("{}: {}", config.dataDir.string(), ec.message()));
  std::filesystem::permissions(config.dataDir, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, ec);

  auto db = Database::Open(config.databaseUrl(), config.threads + 2);
  if (!db) return db.error();
  s->db_ = std::move(db).value();
  s->store_ = std::make_unique<Store>(*s->db_);

  // An S3 endpoint in the settings selects that storage; without one the contents go to a folder
  // below the data folder. The rest of the class uses blobs_ without knowing which it is.
  if (!config.s3.endpoint.empty()) {
    auto blobs = OpenS3Blobs(config.s3);
    if (!blobs) return blobs.error();
    s->blobs_ = std::move(blobs).value();
  } else {
    auto blobs = OpenDiskBlobs(config.dataDir / "files");
    if (!blobs) return blobs.error();
    s->blobs_ = std::move(blobs).value();
  }

  // Links are verified with the key they were signed with, so replacing the key ends every link
  // still in circulation. A key from the settings takes precedence over the one in the data
  // folder.
  auto key = config.signingKeyHex.empty() ? SigningKey::LoadOrCreate(config.dataDir / "signing.key")
                                          : SigningKey::FromHex(config.signingKeyHex);
  if (!key) return engine::fail("signing key: " + key.message());
  s->key_ = std::move(key).value();

  s->mailer_ = std::make_unique<Mailer>(config.dataDir / "outbox", config.smtp);
  // The semaphore limits how many passwords are hashed or checked at once. The clamp keeps its
  // count usable: 0 would block the first log-in for good, and more than 64 exceeds the declared
  // maximum.
  s->hashing_ =
      std::make_unique<std::counting_semaphore<64>>(std::clamp(config.hashConcurrency, 1, 64));
  // Moved last because the lines above still read from config.
  s->config_ = std::move(config);
  return s;
}

Service::~Service() = default;

// Microseconds since 1970. A clock from the settings takes the place of the system's, and must use
// the same unit.
std::int64_t Service::Now() const {
  if (config_.clock) return config_.clock();
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Waits for a free place when the permitted number of hashes is already running. The place is
// given back before the caller looks at the result, so a failed hash does not keep it.
engine::Result<std::string> Service::Hash(std::string_view password) {
  hashing_->acquire();
  auto hash = HashPassword(password, config_.passwordCost);
  hashing_->release();
  return hash;
}

// Called after the store has let go of these keys. A failed deletion is therefore only logged: the
// request itself has succeeded, and the contents are merely left over.
void Service::DropBlobs(const std::vector<std::string>& keys) {
  for (const auto& key : keys)
    if (auto r = blobs_->Delete(key); !r)
      LogWarn("file contents not deleted", {{"error", r.message()}});
}

// The base for links handed to clients, without a trailing slash because callers append paths that
// start with one. The configured public address wins over anything in the request.
std::string Service::Origin(const HttpCall& call) const {
  if (!config_.publicUrl.empty()) {
    std::string url = config_.publicUrl;
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
  }
  std::string host = call.header("host");
  // The Host header only goes back to the one who sent it, but it must still be a host name.
  bool plain = !host.empty() && host.size() < 256;
  // Colon and square brackets are allowed for ports and IPv6 addresses such as "[::1]:8080". A
  // slash, "@" or space would let the header change the structure of the link.
  for (char c : host)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' ||
          c == '[' || c == ']'))
      plain = false;
  if (!plain) host = config_.bind + ":" + std::to_string(config_.port);
  return std::string(call.tls ? "https" : "http") + "://" + host;
}

// Makes a link that carries its own permission: operation, key and expiry are signed together, and
// ValidUrl rebuilds the same text. With minutes at 10 the link ends 600 seconds from now.
std::string Service::SignedUrl(const HttpCall& call, const std::string& op, const std::string& key,
                               double minutes) {
  std::int64_t expires = (Now() + Micros(minutes, kMinute)) / kSecond;
  // The first test keeps the counter from running down while no fault is set. The second settles a
  // race: if two threads both read 1, only the one whose fetch_sub returns 1 gets the expired
  // link.
  if (faults.expireNextLinks.load() > 0 && faults.expireNextLinks.fetch_sub(1) > 0)
    expires = Now() / kSecond - 1;
  // The operation is part of the signed text, so an upload link does not work for downloading.
  // Changing this format breaks links already given out unless ValidUrl changes with it.
  const std::string signature = key_->Sign(fmt::format("{}\n{}\n{}", op, key, expires));
  return fmt::format("{}/blob/{}?op={}&e={}&s={}", Origin(call), key, op, expires, signature);
}

// Checks the link's operation, signature and expiry. On failure it fills refusal with a 403 and a
// reason; on success only the content type has been touched.
bool Service::ValidUrl(const HttpCall& call, const std::string& op, const std::string& key,
                       HttpReply& refusal) const {
  auto get = [&](const char* name) {
    auto it = call.query.find(name);
    return it == call.query.end() ? std::string() : it->second;
  };
  std::int64_t expires = 0;
  try {
    expires = std::stoll(get("e"));
  } catch (...) {
    // An "e" that is missing, not a number or too large becomes 0, which the test below refuses.
    expires = 0;
  }
  const bool signedOk = get("op") == op && expires > 0 &&
                        key_->Verify(fmt::format("{}\n{}\n{}", op, key, expires), get("s"));
  refusal.contentType = "text/plain; charset=utf-8";
  // The signature is judged before the time, so a link with an altered expiry is called invalid,
  // not expired.
  if (!signedOk) {
    refusal.status = 403;
    refusal.body = "This link is not valid.";
    refusal.logNote = "bad signature";
    return false;
  }
  // Only a signed expiry gets this far, so the multiplication works on a number this server
  // produced and not on an arbitrary one from the query.
  if (expires * kSecond < Now()) {
    refusal.status = 403;
    refusal.body = "This link has expired.";
    refusal.logNote = "link expired";
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Dispatch

HttpReply Service::Api(const std::string& api, const std::string& name, const HttpCall& call) {
  if (const int ms = faults.delayMs.load(); ms > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  // Answers with HTML and 503, as a failing front end might, so that a client can be tested on a
  // reply that is not JSON. Two threads racing for the last fault are told apart by the value
  // fetch_sub returns.
  if (faults.failNextCalls.load() > 0 && faults.failNextCalls.fetch_sub(1) > 0) {
    HttpReply r;
    r.status = 503;
    r.contentType = "text/html";
    r.body = "<html><body>Service temporarily unavailable</body></html>";
    r.logNote = "fault";
    return r;
  }
  const std::string contentType = call.header("content-type");
  // A test for the prefix, so "application/json; charset=utf-8" passes too.
  if (contentType.rfind("application/json", 0) != 0)
    return Error(kInvalidContentType, "Content type must be application/json.");
  // API calls carry only small JSON. File contents go through PutBlob, which has its own, separate
  // limit.
  if (call.body.size() > kMaxApiBody) return Error(kInvalidParams, "The request is too large.");
  auto doc = engine::json::Document::parse(call.body);
  if (!doc || !doc->root().isObject())
    return Error(kInvalidJSONContent, "The request body is not a JSON object.");
  Context cx{call, std::move(doc).value(), Now(), std::nullopt, {}};
  return Dispatch(api + "/" + name, cx);
}

// Looks up "api/name" in a fixed table and calls the member function found there. A new API method
// needs an entry here; the route in the HTTP layer already matches names made of letters.
HttpReply Service::Dispatch(const std::string& call, Context& cx) {
  using Handler = HttpReply (Service::*)(Context&);
  static const std::map<std::string, Handler, std::less<>> kCalls = {
      {"Client/LoginWithAndroidDeviceID", &Service::LoginWithAndroidDeviceID},
      {"Client/LoginWithEmailAddress", &Service::LoginWithEmailAddress},
      {"Client/RegisterPlayFabUser", &Service::RegisterPlayFabUser},
      {"Client/SendAccountRecoveryEmail", &Service::SendAccountRecoveryEmail},
      {"Client/LinkAndroidDeviceID", &Service::LinkAndroidDeviceID},
      {"Client/UnlinkAndroidDeviceID", &Service::UnlinkAndroidDeviceID},
      {"Client/AddOrUpdateContactEmail", &Service::AddOrUpdateContactEmail},
      {"Client/ExecuteCloudScript", &Service::ExecuteCloudScript},
      {"Profile/SetProfileLanguage", &Service::SetProfileLanguage},
      {"File/GetFiles", &Service::GetFiles},
      {"File/InitiateFileUploads", &Service::InitiateFileUploads},
      {"File/FinalizeFileUploads", &Service::FinalizeFileUploads},
      {"File/AbortFileUploads", &Service::AbortFileUploads},
      {"File/DeleteFiles", &Service::DeleteFiles},
  };
  auto it = kCalls.find(call);
  if (it == kCalls.end()) return Error(kInvalidAPIEndpoint, "This API method does not exist.");
  HttpReply r = (this->*(it->second))(cx);
  // Gives signed-in calls an account in the log. Errors already carry their name as the note, and
  // handlers that sign someone in set their own because cx.account is empty there.
  if (cx.account && r.logNote.empty()) r.logNote = "account " + cx.account->id;
  return r;
}

// Counts the request against its address in a fixed one-minute window. An empty result means go
// on; otherwise it holds the reply to send.
std::optional<HttpReply> Service::LimitAddress(const Context& cx) {
  // The start of the current minute: at 125 seconds the window is 120, and a refused caller is
  // told to wait 120 + 60 - 125 = 55 seconds.
  const std::int64_t window = cx.now - cx.now % kMinute;
  auto count = store_->Hit("addr:" + Clip(cx.call.remoteAddress, 64), window);
  if (!count) return Internal("rate limit", count.message());
  if (*count > config_.requestsPerAddressPerMinute)
    return Error(kRateLimitExceeded, "Too many requests; try again later.", {},
                 static_cast<double>(window + kMinute - cx.now) / kSecond);
  return std::nullopt;
}

// Signs the caller in by session ticket and fills cx.account and cx.session. Handlers must call it
// before they use either, and must return the reply if there is one.
std::optional<HttpReply> Service::NeedTicket(Context& cx) {
  const std::string ticket = cx.call.header("x-authorization");
  if (ticket.empty())
    return Error(kNotAuthenticated, "This API method does not allow anonymous callers.");
  // The store is searched by digest, since SignIn saves no plain tickets. The kind "ticket" keeps
  // an entity token from being accepted in its place.
  auto session = store_->FindSession(TokenDigest(ticket), "ticket");
  if (!session) return Internal("session", session.message());
  // Unknown and expired tickets get the same answer; the remedy is the same for both.
  if (!*session || (*session)->expires <= cx.now)
    return Error(kInvalidSessionTicket, "The session ticket is not valid; sign in again.");
  auto account = store_->AccountById((*session)->accountId);
  if (!account) return Internal("session", account.message());
  // A session can outlast its account, so finding the session is not enough.
  if (!*account) return Error(kInvalidSessionTicket, "The account no longer exists.");
  cx.account = std::move(*account);
  cx.session = **session;
  return std::nullopt;
}

// The counterpart of NeedTicket for the file and profile calls. It looks for sessions of the kind
// "entity" and, unlike the ticket check, reports expiry as an error of its own.
std::optional<HttpReply> Service::NeedEntity(Context& cx) {
  const std::string token = cx.call.header("x-entitytoken");
  if (token.empty()) return Error(kEntityTokenMissing, "The entity token is missing.");
  auto session = store_->FindSession(TokenDigest(token), "entity");
  if (!session) return Internal("entity token", session.message());
  if (!*session) return Error(kEntityTokenInvalid, "The entity token is not valid.");
  if ((*session)->expires <= cx.now)
    return Error(kEntityTokenExpired, "The entity token has expired; sign in again.");
  auto account = store_->AccountById((*session)->accountId);
  if (!account) return Internal("entity token", account.message());
  if (!*account) return Error(kEntityTokenInvalid, "The account no longer exists.");
  cx.account = std::move(*account);
  cx.session = **session;
  // A request addresses its own entity only.
  if (auto entity = cx.body().member("Entity"); entity && !entity->isNull()) {
    // Entity may be left out or null, which means the caller's own. Once given it must hold the
    // matching Id, while the type is optional and may come as Type or TypeString. A value that is
    // not an object has no Id and is refused.
    auto id = entity->isObject() ? Text(*entity, "Id") : std::nullopt;
    auto type = entity->isObject() ? Text(*entity, "Type") : std::nullopt;
    if (!type) type = entity->isObject() ? Text(*entity, "TypeString") : std::nullopt;
    if (type && *type != kEntityType) return Error(kInvalidEntityType, "Unknown entity type.");
    if (!id || *id != cx.account->entityId)
      return Error(kNotAuthorized, "The entity token does not grant access to this entity.");
  }
  return std::nullopt;
}

// Opens both sessions for an account and returns the members of the log-in reply. Callers must
// have established who is calling, as nothing is verified here. An empty deviceId marks a log-in
// without a device.
engine::Result<std::string> Service::SignIn(const Account& account, bool newlyCreated,
                                            const std::string& deviceId, const Context& cx,
                                            bool withInfo) {
  const std::string ticket = RandomToken();
  const std::string entityToken = RandomToken();
  const std::int64_t ticketExpires = cx.now + Micros(config_.ticketHours, kHour);
  const std::int64_t tokenExpires = cx.now + Micros(config_.entityTokenHours, kHour);
  // Only digests are stored; the plain ticket and token exist just in this reply and cannot be
  // read back later.
  if (auto r =
          store_->AddSession(TokenDigest(ticket), "ticket", {account.id, deviceId, ticketExpires});
      !r)
    return r.error();
  if (auto r = store_->AddSession(TokenDigest(entityToken), "entity",
                                  {account.id, deviceId, tokenExpires});
      !r)
    return r.error();
  if (auto r = store_->TouchLogin(account.id, cx.now); !r) return r.error();

  Writer w;
  w.beginObject();
  w.key("PlayFabId");
  w.value(account.id);
  w.key("SessionTicket");
  w.value(ticket);
  if (withInfo) {
    w.key("NewlyCreated");
    w.value(newlyCreated);
    // The value comes from the account as the caller loaded it, not from the TouchLogin above, so
    // it is the previous log-in. Zero means there was none, and the member is left out.
    if (account.lastLogin > 0) {
      w.key("LastLoginTime");
      w.value(Iso(account.lastLogin));
    }
  }
  w.key("EntityToken");
  w.beginObject();
  w.key("EntityToken");
  w.value(entityToken);
  w.key("TokenExpiration");
  w.value(Iso(tokenExpires));
  WriteEntity(w, account.entityId);
  w.endObject();
  if (withInfo) {
    // The extra block appears only when the client asked for it with an object; within it, account
    // details need a flag of their own.
    if (auto info = cx.body().member("InfoRequestParameters"); info && info->isObject()) {
      w.key("InfoResultPayload");
      w.beginObject();
      if (Flag(*info, "GetUserAccountInfo")) {
        w.key("AccountInfo");
        w.beginObject();
        w.key("PlayFabId");
        w.value(account.id);
        w.key("Created");
        w.value(Iso(account.created));
        w.key("PrivateInfo");
        w.beginObject();
        if (!account.email.empty()) {
          w.key("Email");
          w.value(account.email);
        }
        w.endObject();
        w.endObject();
      }
      w.key("UserDataVersion");
      w.value(0);
      w.key("UserReadOnlyDataVersion");
      w.value(0);
      w.endObject();
    }
  }
  w.endObject();
  // The members without the braces: the caller may add more before they go into the envelope.
  std::string text = w.take();
  // Drops the first and the last character, the outer braces: {"a":1} has 7 characters, and 5 from
  // position 1 give "a":1.
  return text.substr(1, text.size() - 2);
}

namespace {

// The members a Writer wrote without its braces go inside the envelope's data.
HttpReply OkMembers(const std::string& members) {
  HttpReply r;
  r.body = "{\"code\":200,\"status\":\"OK\",\"data\":{" + members + "}}";
  return r;
}

// With no title configured each title is accepted. Otherwise the request must name exactly that
// one; leaving it out is refused as well.
std::optional<HttpReply> CheckTitle(const ServerConfig& config, const Node& body) {
  if (config.titleId.empty()) return std::nullopt;
  auto title = Text(body, "TitleId");
  if (!title || *title != config.titleId)
    return Error(kInvalidTitleId, "The title id does not match this server's title.");
  return std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Accounts

HttpReply Service::LoginWithAndroidDeviceID(Context& cx) {
  if (auto r = CheckTitle(config_, cx.body())) return *r;
  // Sign-in calls come from callers not yet known, so they are limited by address. This comes
  // after the title check, so requests for another title are not counted.
  if (auto r = LimitAddress(cx)) return *r;
  const auto device = Text(cx.body(), "AndroidDeviceId");
  if (!device || !ValidDeviceId(*device))
    return Error(kInvalidParams, "Invalid input parameters",
                 {{"AndroidDeviceId", "The AndroidDeviceId field is required."}});
  const std::string model = Clip(Text(cx.body(), "AndroidDevice").value_or(""), 200);
  const std::string os = Clip(Text(cx.body(), "OS").value_or(""), 200);
  // An account is created only if the request says so with CreateAccount. Otherwise an unknown
  // device gives an empty result and the "User not found" reply.
  auto login = store_->LoginDevice(*device, Flag(cx.body(), "CreateAccount"), model, os, cx.now);
  if (!login) return Internal("device log-in", login.message());
  if (!*login) return Error(kAccountNotFound, "User not found");
  auto data = SignIn((*login)->account, (*login)->newlyCreated, *device, cx, true);
  if (!data) return Internal("device log-in", data.message());
  HttpReply r = OkMembers(*data);
  // Set by hand because this path never fills cx.account, from which Dispatch would take the id.
  r.logNote = "account " + (*login)->account.id;
  return r;
}

HttpReply Service::LoginWithEmailAddress(Context& cx) {
  if (auto r = CheckTitle(config_, cx.body())) return *r;
  if (auto r = LimitAddress(cx)) return *r;
  const auto email = Text(cx.body(), "Email");
  const auto password = Text(cx.body(), "Password");
  // An empty value is treated like a missing one. If both are missing only Email is reported.
  if (!email || email->empty() || !password || password->empty())
    return Error(kInvalidParams, "Invalid input parameters",
                 {{!email || email->empty() ? "Email" : "Password", "The field is required."}});
  auto account = store_->AccountByEmail(*email);
  if (!account) return Internal("e-mail log-in", account.message());
  if (!*account) return Error(kAccountNotFound, "User not found");

  // Guessing a password is slowed down per account, whatever address the guesses come from.
  const std::int64_t window = cx.now - cx.now % (15 * kMinute);
  const std::string bucket = "fail:" + (*account)->id;
  // Count only reads; the counter goes up further down, after a wrong password. Successful log-ins
  // therefore do not use up the allowance.
  auto failures = store_->Count(bucket, window);
  if (!failures) return Internal("e-mail log-in", failures.message());
  // Refused before the password is checked, so a blocked account costs no hashing, and even the
  // right password must wait for the next window.
  if (*failures >= config_.failedLoginsPerAccount)
    return Error(kFailedLoginAttemptRateLimitExceeded,
                 "Too many failed log-ins for this account; try again later.", {},
                 static_cast<double>(window + 15 * kMinute - cx.now) / kSecond);
  // Checking costs as much as hashing and shares the same places, so a burst of log-ins cannot
  // occupy more threads with it than configured.
  hashing_->acquire();
  const bool matches = VerifyPassword(*password, (*account)->passwordHash);
  hashing_->release();
  if (!matches) {
    if (auto hit = store_->Hit(bucket, window); !hit)
      return Internal("e-mail log-in", hit.message());
    HttpReply r = Error(kInvalidEmailOrPassword, "Invalid email address or password");
    // Replaces the note set by Error so that the log also shows which account was tried.
    r.logNote = "InvalidEmailOrPassword account " + (*account)->id;
    return r;
  }
  auto data = SignIn(**account, false, "", cx, true);
  if (!data) return Internal("e-mail log-in", data.message());
  HttpReply r = OkMembers(*data);
  r.logNote = "account " + (*account)->id;
  return r;
}

HttpReply Service::RegisterPlayFabUser(Context& cx) {
  if (auto r = CheckTitle(config_, cx.body())) return *r;
  if (auto r = LimitAddress(cx)) return *r;
  const auto email = Text(cx.body(), "Email");
  const auto password = Text(cx.body(), "Password");
  // True when the member is missing, so a client must send false to register by e-mail alone.
  // Since a Username is refused as well, requests with false and no Username are the ones that get
  // through.
  const bool both = Flag(cx.body(), "RequireBothUsernameAndEmail", true);
  if (both && !Text(cx.body(), "Username"))
    return Error(kInvalidParams, "Invalid input parameters",
                 {{"Username", "The Username field is required."}});
  if (Text(cx.body(), "Username"))
    return Error(kInvalidParams, "Invalid input parameters",
                 {{"Username", "This server registers accounts by e-mail only."}});
  if (!email || !ValidEmail(*email)) return Error(kInvalidEmailAddress, "Invalid email address");
  if (!password || !ValidPassword(*password))
    return Error(kInvalidPassword, "Passwords have 6 to 100 characters.");
  // Hashing is the slow step, so it comes after the cheap checks. Whether the address is free is
  // decided by CreateAccount itself, whose empty result means it is taken.
  auto hash = Hash(*password);
  if (!hash) return Internal("registration", hash.message());
  auto made = store_->CreateAccount(*email, *hash, cx.now);
  if (!made) return Internal("registration", made.message());
  if (!*made) return Error(kEmailAddressNotAvailable, "Email address not available");
  auto data = SignIn(**made, true, "", cx, false);
  if (!data) return Internal("registration", data.message());
  // SignIn returns at least the account's id, so the text is never empty and the leading comma is
  // always correct.
  HttpReply r = OkMembers(*data + ",\"SettingsForUser\":{\"NeedsAttribution\":false}");
  r.logNote = "registered account " + (*made)->id;
  return r;
}

// Stores a one-time token and mails a link with it. The reply confirms that the message reached
// the outbox, not the recipient.
HttpReply Service::SendAccountRecoveryEmail(Context& cx) {
  if (auto r = CheckTitle(config_, cx.body())) return *r;
  if (auto r = LimitAddress(cx)) return *r;
  const auto email = Text(cx.body(), "Email");
  if (!email || !ValidEmail(*email)) return Error(kInvalidEmailAddress, "Invalid email address");
  auto account = store_->AccountByEmail(*email);
  if (!account) return Internal("recovery", account.message());
  if (!*account) return Error(kAccountNotFound, "User not found");
  const std::int64_t window = cx.now - cx.now % kHour;
  // Counted per account and clock hour, whichever address asks, so that an inbox cannot be flooded
  // from many places.
  auto sent = store_->Hit("mail:" + (*account)->id, window);
  if (!sent) return Internal("recovery", sent.message());
  if (*sent > config_.recoveryMailsPerAccountPerHour)
    return Error(kRateLimitExceeded, "A recovery e-mail was sent already; check your inbox.", {},
                 static_cast<double>(window + kHour - cx.now) / kSecond);

  const std::string token = RandomToken();
  const std::int64_t expires = cx.now + Micros(config_.recoveryHours, kHour);
  // Stored before the mail is written, so the link works as soon as it arrives. As with sessions,
  // only the digest is kept.
  if (auto r = store_->AddRecovery(TokenDigest(token), (*account)->id, expires); !r)
    return Internal("recovery", r.message());
  const std::string link = Origin(cx.call) + "/account/reset?token=" + token;
  const std::string text = fmt::format(
      "Hello,\r\n\r\nsomeone asked to reset the password of the Kavro account {}.\r\n"
      "To choose a new password, open this link within {} minutes:\r\n\r\n{}\r\n\r\n"
      "If it was not you, ignore this e-mail: your password stays as it is.\r\n",
      (*account)->email, static_cast<int>(config_.recoveryHours * 60), link);
  // Goes to the address on the account, not to the text in the request.
  if (auto r = mailer_->Send((*account)->email, "Reset your Kavro password", text); !r)
    return Internal("recovery", r.message());
  HttpReply r = OkEmpty();
  r.logNote = "recovery mail for account " + (*account)->id;
  return r;
}

// Ties a device to the signed-in account so that it can later log in without a password. A device
// held by another account is refused unless ForceLink is set.
HttpReply Service::LinkAndroidDeviceID(Context& cx) {
  if (auto r = NeedTicket(cx)) return *r;
  const auto device = Text(cx.body(), "AndroidDeviceId");
  if (!device || !ValidDeviceId(*device))
    return Error(kInvalidParams, "Invalid input parameters",
                 {{"AndroidDeviceId", "The AndroidDeviceId field is required."}});
  auto linked = store_->LinkDevice(
      *device, cx.account->id, Clip(Text(cx.body(), "AndroidDevice").value_or(""), 200),
      Clip(Text(cx.body(), "OS").value_or(""), 200), Flag(cx.body(), "ForceLink"), cx.now);
  if (!linked) return Internal("link", linked.message());
  if (!*linked)
    return Error(kLinkedDeviceAlreadyClaimed, "This device is linked to another account.");
  return OkEmpty();
}

HttpReply Service::UnlinkAndroidDeviceID(Context& cx) {
  if (auto r = NeedTicket(cx)) return *r;
  std::string device = Text(cx.body(), "AndroidDeviceId").value_or("");
  // Sessions from an e-mail log-in or a registration carry no device id, so for them the request
  // must name the device or the next line refuses it.
  if (device.empty()) device = cx.session.deviceId;  // the device this session signed in with
  if (device.empty()) return Error(kDeviceNotLinked, "No device given.");
  // The account id goes along, so a device linked to someone else is reported as not linked and
  // stays as it is.
  auto unlinked = store_->UnlinkDevice(device, cx.account->id);
  if (!unlinked) return Internal("unlink", unlinked.message());
  if (!*unlinked) return Error(kDeviceNotLinked, "This device is not linked to the account.");
  return OkEmpty();
}

HttpReply Service::AddOrUpdateContactEmail(Context& cx) {
  if (auto r = NeedTicket(cx)) return *r;
  const auto email = Text(cx.body(), "EmailAddress");
  if (!email || !ValidEmail(*email)) return Error(kInvalidEmailAddress, "Invalid email address");
  if (auto r = store_->SetContactEmail(cx.account->id, *email); !r)
    return Internal("contact e-mail", r.message());
  return OkEmpty();
}

// Runs no script: two function names are built in, and both change a tag on the caller's account.
// A bad tag or unknown name still gets status 200 with an "Error" member in the data; only a store
// failure becomes an HTTP error.
HttpReply Service::ExecuteCloudScript(Context& cx) {
  if (auto r = NeedTicket(cx)) return *r;
  const std::string function = Clip(Text(cx.body(), "FunctionName").value_or(""), 100);
  std::optional<std::pair<std::string, std::string>> failure;  // error name, message
  const bool add = function == "AddPlayerTag";
  if (add || function == "RemovePlayerTag") {
    std::optional<std::string> tag;
    if (auto p = cx.body().member("FunctionParameter"); p && p->isObject()) tag = Text(*p, "Tag");
    // 1 to 64, counted in bytes, so a tag with accented letters reaches the limit sooner. Control
    // characters are refused below.
    bool valid = tag && !tag->empty() && tag->size() <= 64;
    if (valid)
      for (unsigned char c : *tag)
        if (c < 0x20 || c == 0x7f) valid = false;
    if (!valid) {
      failure = {"JavascriptException", "Tag must be a string of 1 to 64 characters."};
    } else {
      auto done =
          add ? store_->AddTag(cx.account->id, *tag) : store_->RemoveTag(cx.account->id, *tag);
      if (!done) return Internal("tag", done.message());
      // The owner's wish to have the account deleted: it goes after the grace period, unless
      // the tag is taken back before.
      if (*tag == "DeleteAccount") {
        // Adding the tag stores the present time, from which Sweep counts the grace period;
        // removing it stores 0, which withdraws the request. Adding it again starts the period
        // anew.
        if (auto r = store_->SetDeletionRequested(cx.account->id, add ? cx.now : 0); !r)
          return Internal("tag", r.message());
        LogInfo(add ? "account deletion requested" : "account deletion withdrawn",
                {{"account", cx.account->id}});
      }
    }
  } else {
    failure = {"CloudScriptNotFound", "No function named " + function + "."};
  }
  // Revision, times and counters are fixed values that fill out the reply's shape; nothing is
  // measured.
  return Ok([&](Writer& w) {
    w.key("FunctionName");
    w.value(function);
    w.key("Revision");
    w.value(1);
    w.key("Logs");
    w.beginArray();
    w.endArray();
    w.key("ExecutionTimeSeconds");
    w.value(0.0);
    w.key("ProcessorTimeSeconds");
    w.value(0.0);
    w.key("MemoryConsumedBytes");
    w.value(0);
    w.key("APIRequestsIssued");
    w.value(0);
    w.key("HttpRequestsIssued");
    w.value(0);
    if (failure) {
      w.key("Error");
      w.beginObject();
      w.key("Error");
      w.value(failure->first);
      w.key("Message");
      w.value(failure->second);
      w.key("StackTrace");
      w.value("");
      w.endObject();
    }
  });
}

HttpReply Service::SetProfileLanguage(Context& cx) {
  if (auto r = NeedEntity(cx)) return *r;
  std::optional<std::string> language;
  // A Language that is missing, null or not a string leaves this empty, which clears the setting
  // and is reported as "Deleted".
  if (auto l = cx.body().member("Language"); l && l->isString()) language = Clip(l->asString(), 16);
  std::int64_t expected = 0;
  if (auto v = cx.body().member("ExpectedVersion"); v && v->isInteger()) expected = v->asInt();
  // Must be read before SetLanguage: afterwards it could no longer be told whether there was a
  // language before, and so whether to answer "Created" or "Updated".
  const bool created = cx.account->language.empty();
  auto version = store_->SetLanguage(cx.account->id, language, expected);
  if (!version) return Internal("language", version.message());
  // An empty result means the profile no longer has the version the client expected. Nothing is
  // reported as changed, and the client has to read the profile again.
  if (!*version) return Error(kEntityProfileVersionMismatch, "The profile has changed meanwhile.");
  return Ok([&](Writer& w) {
    w.key("VersionNumber");
    w.value(**version);
    w.key("OperationResult");
    w.value(!language ? "Deleted" : created ? "Created" : "Updated");
  });
}

// ---------------------------------------------------------------------------------------------
// Files

namespace {

// The names of a request, checked and without repeats; nothing when one is not acceptable.
std::optional<std::vector<std::string>> FileNames(const Node& body) {
  auto list = body.member("FileNames");
  // The limit of 20 applies to the list as sent, before repeats are removed.
  if (!list || !list->isArray() || list->size() == 0 || list->size() > 20) return std::nullopt;
  std::vector<std::string> names;
  std::set<std::string> seen;
  for (std::size_t i = 0; i < list->size(); ++i) {
    if (!list->at(i).isString()) return std::nullopt;
    std::string name = list->at(i).asString();
    if (!ValidFileName(name)) return std::nullopt;
    // Keeps the first occurrence and the order: "b", "a", "b" becomes "b", "a".
    // InitiateFileUploads relies on one entry per name when it pairs names with keys.
    if (seen.insert(name).second) names.push_back(std::move(name));
  }
  return names;
}

HttpReply BadNames() {
  return Error(kInvalidParams, "Invalid input parameters",
               {{"FileNames", "1 to 20 names of A-Z a-z 0-9 ( ) _ - . are needed."}});
}

}  // namespace

// Writes one member, keyed by file name, into the object the caller has open. Every link is signed
// anew, so asking for the list again is how a client replaces expired ones.
void Service::WriteMetadata(engine::json::Writer& w, const HttpCall& call,
                            const std::vector<StoredFile>& files) {
  w.key("Metadata");
  w.beginObject();
  for (const StoredFile& f : files) {
    w.key(f.name);
    w.beginObject();
    w.key("FileName");
    w.value(f.name);
    w.key("DownloadUrl");
    w.value(SignedUrl(call, "get", f.blobKey, config_.downloadUrlMinutes));
    w.key("LastModified");
    w.value(Iso(f.lastModified));
    w.key("Size");
    w.value(f.size);
    w.key("Checksum");
    w.value(f.checksum);
    w.endObject();
  }
  w.endObject();
}

HttpReply Service::GetFiles(Context& cx) {
  if (auto r = NeedEntity(cx)) return *r;
  auto files = store_->Files(cx.account->id);
  if (!files) return Internal("files", files.message());
  return Ok([&](Writer& w) {
    WriteEntity(w, cx.account->entityId);
    w.key("ProfileVersion");
    w.value(cx.account->filesVersion);
    WriteMetadata(w, cx.call, *files);
  });
}

HttpReply Service::InitiateFileUploads(Context& cx) {
  if (auto r = NeedEntity(cx)) return *r;
  auto names = FileNames(cx.body());
  if (!names) return BadNames();
  auto existing = store_->Files(cx.account->id);
  if (!existing) return Internal("initiate", existing.message());
  // Counts what the account would hold afterwards. With 9 files, "a" among them, a request for "a"
  // and "b" gives 10, as replacing "a" adds nothing.
  std::size_t count = existing->size();
  for (const auto& n : *names)
    if (std::none_of(existing->begin(), existing->end(),
                     [&](const StoredFile& f) { return f.name == n; }))
      ++count;
  if (count > static_cast<std::size_t>(config_.maxFilesPerAccount))
    return Error(kInvalidParams, "The account has too many files.");
  std::vector<std::string> keys;
  // A new key per name, at the same index. Contents are never written over an existing file's key,
  // so the old version can still be downloaded until the upload is finalized.
  for (std::size_t i = 0; i < names->size(); ++i) keys.push_back(RandomToken());
  auto refused = store_->InitiateUploads(cx.account->id, *names, keys, cx.now);
  if (!refused) return Internal("initiate", refused.message());
  // One name with an open upload refuses the whole request; the reply says which name it is.
  if (*refused)
    return Error(kEntityFileOperationPending,
                 "An upload of " + refused->name + " is still open; abort it first.");
  return Ok([&](Writer& w) {
    WriteEntity(w, cx.account->entityId);
    w.key("ProfileVersion");
    w.value(cx.account->filesVersion);
    w.key("UploadDetails");
    w.beginArray();
    for (std::size_t i = 0; i < names->size(); ++i) {
      w.beginObject();
      w.key("FileName");
      w.value((*names)[i]);
      w.key("UploadUrl");
      // The link alone permits the upload: PutBlob asks for no token and finds the account through
      // the key.
      w.value(SignedUrl(cx.call, "put", keys[i], config_.uploadUrlMinutes));
      w.endObject();
    }
    w.endArray();
  });
}

// Second half of an upload: makes contents that have arrived the current files. It fails if a name
// has no open upload, or if its bytes were never put.
HttpReply Service::FinalizeFileUploads(Context& cx) {
  if (auto r = NeedEntity(cx)) return *r;
  auto names = FileNames(cx.body());
  if (!names) return BadNames();
  auto done = store_->FinalizeUploads(cx.account->id, *names, cx.now);
  if (!done) return Internal("finalize", done.message());
  if (done->refusal.why == FileRefusal::Why::NotPending)
    return Error(kNoEntityFileOperationPending, "No upload of " + done->refusal.name + " is open.");
  if (done->refusal.why == FileRefusal::Why::NotPut)
    return Error(kFileNotFound, "The contents of " + done->refusal.name + " never arrived.");
  // Removed only after the store has switched to the new keys. The other order could leave a
  // listed file without contents; this one at worst leaves unused contents behind.
  DropBlobs(done->replacedBlobs);
  return Ok([&](Writer& w) {
    WriteEntity(w, cx.account->entityId);
    w.key("ProfileVersion");
    w.value(done->version);
    WriteMetadata(w, cx.call, done->files);
  });
}

// Closes open uploads and removes what had arrived for them. Bytes still on their way are dealt
// with by PutBlob, which finds the upload closed when it tries to mark it.
HttpReply Service::AbortFileUploads(Context& cx) {
  if (auto r = NeedEntity(cx)) return *r;
  auto names = FileNames(cx.body());
  if (!names) return BadNames();
  auto done = store_->AbortUploads(cx.account->id, *names);
  if (!done) return Internal("abort", done.message());
  if (done->refusal)
    return Error(kNoEntityFileOperationPending, "No upload of " + done->refusal.name + " is open.");
  DropBlobs(done->blobs);
  return Ok([&](Writer& w) {
    WriteEntity(w, cx.account->entityId);
    w.key("ProfileVersion");
    w.value(done->version);
  });
}

HttpReply Service::DeleteFiles(Context& cx) {
  if (auto r = NeedEntity(cx)) return *r;
  auto names = FileNames(cx.body());
  if (!names) return BadNames();
  auto done = store_->DeleteFiles(cx.account->id, *names);
  if (!done) return Internal("delete", done.message());
  // A file with an open upload cannot be deleted; the client has to finalize or abort that upload
  // first.
  if (done->refusal.why == FileRefusal::Why::Pending)
    return Error(kEntityFileOperationPending,
                 "An upload of " + done->refusal.name + " is still open.");
  if (done->refusal.why == FileRefusal::Why::NotFound)
    return Error(kFileNotFound, "There is no file " + done->refusal.name + ".");
  DropBlobs(done->blobs);
  return Ok([&](Writer& w) {
    WriteEntity(w, cx.account->entityId);
    w.key("ProfileVersion");
    w.value(done->version);
  });
}

// Takes the bytes for one upload link. The signature is the only proof asked for, so it is checked
// before the store or the storage is touched.
HttpReply Service::PutBlob(const std::string& key, const HttpCall& call) {
  HttpReply r;
  r.contentType = "text/plain; charset=utf-8";
  if (!IsBlobKey(key) || !ValidUrl(call, "put", key, r)) {
    // ValidUrl is skipped when the key is malformed, so the status still has its initial 200. It
    // becomes 404 here; a refusal by ValidUrl keeps its 403.
    if (r.status == 200) r.status = 404;
    return r;
  }
  // Placed after the link check, so that requests with bad links do not use up the faults a test
  // has set.
  if (faults.failNextPuts.load() > 0 && faults.failNextPuts.fetch_sub(1) > 0) {
    r.status = 500;
    r.body = "fault";
    r.logNote = "fault";
    return r;
  }
  if (static_cast<std::int64_t>(call.body.size()) > config_.maxFileBytes) {
    r.status = 413;
    r.body = "The file is too large.";
    return r;
  }
  // Asked before anything is stored, so that a link to a finished or aborted upload leaves no
  // contents behind.
  auto upload = store_->UploadByBlob(key);
  if (!upload) return Internal("upload", upload.message());
  if (!*upload) {
    r.status = 404;
    r.body = "This upload is no longer open.";
    r.logNote = "upload closed";
    return r;
  }
  if (auto stored = blobs_->Put(key, call.body); !stored)
    return Internal("upload", stored.message());
  // Marked only once the bytes are stored, so a finalize that sees the mark can count on the
  // contents. Size and checksum are taken from the bytes received, not from anything the client
  // states.
  auto marked =
      store_->MarkPut(key, static_cast<std::int64_t>(call.body.size()), Checksum(call.body));
  if (!marked) return Internal("upload", marked.message());
  if (!*marked) {
    // Aborted while the bytes came in.
    DropBlobs({key});
    r.status = 404;
    r.body = "This upload is no longer open.";
    return r;
  }
  r.status = 200;
  r.body.clear();
  r.logNote = "account " + (*upload)->accountId;
  return r;
}

// Serves the contents behind a download link. Like PutBlob it relies on the signature alone and
// does not consult the store.
HttpReply Service::GetBlob(const std::string& key, const HttpCall& call) {
  HttpReply r;
  r.contentType = "text/plain; charset=utf-8";
  if (!IsBlobKey(key) || !ValidUrl(call, "get", key, r)) {
    if (r.status == 200) r.status = 404;
    return r;
  }
  auto bytes = blobs_->Get(key);
  if (!bytes) return Internal("download", bytes.message());
  // A link can outlive its file: finalizing a new version or deleting the file removes the old
  // key's contents while the link has not yet expired.
  if (!*bytes) {
    r.status = 404;
    r.body = "This file has been replaced or deleted.";
    return r;
  }
  r.status = 200;
  r.contentType = "application/octet-stream";
  r.body = std::move(**bytes);
  if (faults.cutNextDownloads.load() > 0 && faults.cutNextDownloads.fetch_sub(1) > 0) {
    // Only sets the mark, at half the size (1001 bytes give 500); the HTTP layer's Send does the
    // cutting.
    r.cutAfter = r.body.size() / 2;
    r.logNote = "fault";
  }
  return r;
}

HttpReply Service::Health() {
  HttpReply r;
  // Only the database is tested. The file storage is named in the reply but not contacted.
  if (auto ok = store_->Ping(); !ok) {
    LogError("health check failed", {{"error", ok.message()}});
    r.status = 503;
    r.body = "{\"status\":\"unavailable\"}";
    return r;
  }
  r.body = fmt::format("{{\"status\":\"ok\",\"database\":\"{}\",\"files\":\"{}\"}}", db_->backend(),
                       blobs_->kind());
  return r;
}

// The page behind the recovery link. GET shows the form, POST sets the password, and both run
// through the same token and rate checks first.
HttpReply Service::ResetPassword(const HttpCall& call) {
  const std::int64_t now = Now();
  const bool submit = call.method == "POST";
  const auto form = submit ? FormFields(call.body) : std::map<std::string, std::string>{};
  // A POST reads from its body only, so a token or password in the query is ignored there.
  auto field = [&](const std::string& name) {
    if (submit) {
      auto it = form.find(name);
      return it == form.end() ? std::string() : it->second;
    }
    auto it = call.query.find(name);
    return it == call.query.end() ? std::string() : it->second;
  };
  const std::string token = field("token");
  const std::string expired =
      "<p>This link has expired or was used already. Ask for a new one in the app.</p>";
  if (token.empty() || token.size() > 100) return Page(400, "Reset your password", expired);

  // Each address may only try so often, as with log-ins.
  const std::int64_t window = now - now % kMinute;
  // The same counter name as in LimitAddress, so resets and log-ins from one address draw on one
  // allowance per minute.
  auto hits = store_->Hit("addr:" + Clip(call.remoteAddress, 64), window);
  if (!hits) return Internal("reset", hits.message());
  if (*hits > config_.requestsPerAddressPerMinute)
    return Page(429, "Reset your password", "<p>Too many attempts; try again in a minute.</p>");

  // Looks the token up without using it up (false). Opening the page or mistyping the password
  // therefore does not spend the link.
  auto account = store_->Recovery(TokenDigest(token), now, false);
  if (!account) return Internal("reset", account.message());
  if (!*account) return Page(400, "Reset your password", expired);

  // The token travels on in a hidden field, so it reaches the POST through the body. A problem is
  // shown above the same form, which leaves the user free to try again.
  auto form_html = [&](const std::string& problem) {
    return fmt::format(
        "{}<form method=\"post\" action=\"/account/reset\"><input type=\"hidden\" name=\"token\" "
        "value=\"{}\"><label>New password (6 to 100 characters)<input type=\"password\" "
        "name=\"password\" minlength=\"6\" maxlength=\"100\" required "
        "autocomplete=\"new-password\"></label><label>The same again<input type=\"password\" "
        "name=\"confirm\" required autocomplete=\"new-password\"></label><button "
        "type=\"submit\">Set the new password</button></form>",
        problem.empty() ? "" : "<p><strong>" + HtmlEscape(problem) + "</strong></p>",
        HtmlEscape(token));
  };
  if (!submit) return Page(200, "Reset your password", form_html(""));

  const std::string password = field("password");
  // Checked here although the form has length rules too, since a request need not come from a
  // browser that applies them.
  if (!ValidPassword(password))
    return Page(400, "Reset your password", form_html("Passwords have 6 to 100 characters."));
  if (password != field("confirm"))
    return Page(400, "Reset your password", form_html("The two passwords differ."));
  auto hash = Hash(password);
  if (!hash) return Internal("reset", hash.message());
  // Now the token is taken (true). This comes after the hash, so a hashing failure leaves the link
  // usable; and if another request used the link in the meantime, the result is empty and the
  // password stays unchanged.
  auto taken = store_->Recovery(TokenDigest(token), now, true);
  if (!taken) return Internal("reset", taken.message());
  if (!*taken) return Page(400, "Reset your password", expired);
  if (auto r = store_->SetPassword(**taken, *hash); !r) return Internal("reset", r.message());
  // Whoever knew the old password is signed out everywhere.
  if (auto r = store_->EndSessions(**taken); !r) return Internal("reset", r.message());
  LogInfo("password reset", {{"account", **taken}});
  return Page(200, "Password changed",
              "<p>Your new password is set. Log in with it in the app.</p>");
}

// Periodic clean-up, run by the server's sweep thread at the start and then hourly. A failure is
// logged and left to the next run.
void Service::Sweep() {
  const std::int64_t now = Now();
  // The store gets points in time, not durations. With a grace of 7 days the first is now minus 7
  // days, so a deletion requested 6 days ago is not yet due. The third works the same way for
  // stale uploads, in hours.
  auto swept = store_->Sweep(now - Micros(config_.deletionGraceDays, kDay), now - kDay,
                             now - Micros(config_.staleUploadHours, kHour), now - kDay);
  if (!swept) {
    LogError("sweep failed", {{"error", swept.message()}});
    return;
  }
  // Contents go after the store's own records, in the same order as elsewhere, so no record is
  // left pointing at deleted contents.
  DropBlobs(swept->blobs);
  // Runs that removed nothing write no line.
  if (swept->accounts > 0 || !swept->blobs.empty())
    LogInfo("sweep", {{"accounts_deleted", swept->accounts},
                      {"files_deleted", static_cast<std::int64_t>(swept->blobs.size())}});
}

}  // namespace kavro::cloud
