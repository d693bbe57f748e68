// HttpClient on libcurl's multi interface: one multi handle, one easy handle per request, driven
// by curl_multi_perform from poll() on the main thread. curl's own callbacks only collect data;
// the caller's callbacks run after curl_multi_perform returns, so they may send or cancel freely.
#include "engine/net/http.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <unordered_map>

#include "engine/core/log.h"

namespace engine::net {

namespace {

// The error body of a failed download is for diagnosis only.
constexpr std::size_t kMaxErrorBody = 64 * 1024;

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only ASCII letters are folded, so the result does not depend on the locale.
bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// Line ends are cut at the back only: curl hands over each header line with its CR LF still
// attached.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Rounds to the nearest millisecond: 2.5 gives 2500. Zero and negative values give 0, which curl
// takes as no limit for a whole transfer and as its own default for connecting.
long toMs(double seconds) {
  return seconds > 0 ? static_cast<long>(seconds * 1000.0 + 0.5) : 0;
}

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// The first match wins when a header is repeated. The view points into this Response, so it must
// not outlive it or a change to its headers.
std::optional<std::string_view> Response::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (equalsNoCase(key, name)) return std::string_view(value);
  return std::nullopt;
}

// Naming the content type here keeps configure() from adding its application/octet-stream default.
Request Request::json(Method method, std::string url, std::string jsonBody) {
  Request r;
  r.method = method;
  r.url = std::move(url);
  r.body = std::move(jsonBody);
  r.headers.emplace_back("Content-Type", "application/json");
  return r;
}

std::string_view methodName(Method method) {
  switch (method) {
    case Method::Get:
      return "GET";
    case Method::Head:
      return "HEAD";
    case Method::Put:
      return "PUT";
    case Method::Post:
      return "POST";
  }
  return "GET";
}

// Makes a URL fit for the log: the query and fragment go first, then everything up to the last '@'
// of the authority. "u:p@h/a?k=1" becomes "h/a", while an '@' in the path, as in "h/a@b", stays.
std::string redactUrl(std::string_view url) {
  std::string_view rest = url.substr(0, url.find_first_of("?#"));
  std::string out;
  std::size_t scheme = rest.find("://");
  std::size_t authorityStart = scheme == std::string_view::npos ? 0 : scheme + 3;
  std::size_t authorityEnd = rest.find('/', authorityStart);
  if (authorityEnd == std::string_view::npos) authorityEnd = rest.size();
  std::size_t at = rest.substr(0, authorityEnd).rfind('@');
  if (at != std::string_view::npos && at >= authorityStart) {
    out.append(rest.substr(0, authorityStart));
    out.append(rest.substr(at + 1));
  } else {
    out.append(rest);
  }
  return out;
}

// State of one request. curl keeps raw pointers to this object, its error buffer and its request
// body, so it must stay at one address until the easy handle is cleaned up. It is held by
// unique_ptr, which can move between containers without moving the object.
struct Transfer {
  RequestId id = 0;
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  Request request;
  Callback done;
  Response response;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  // Downloads: the body goes to tempPath once a 2xx status is known.
  std::filesystem::path tempPath;
  std::FILE* file = nullptr;
  // Set at the first body bytes of a download, when the status is looked up; toFile then holds for
  // the rest of the body.
  bool decided = false;
  bool toFile = false;
  // Also carries the reason for a size limit abort. complete() prefers it to curl's text, which
  // would only say that writing failed.
  std::string fileError;

  // Counts the body bytes kept in memory or written to the file, not the error body of a failed
  // download.
  std::int64_t received = 0;
  // Starts at -1 so that it differs from 0 received bytes: the first poll() already reports
  // progress, before any data has come.
  std::int64_t reported = -1;

  // The easy handle goes before the header list because curl does not copy the list. Discarding
  // the file here means a cancelled download leaves no partial file.
  ~Transfer() {
    discardFile();
    if (easy) curl_easy_cleanup(easy);
    if (headerList) curl_slist_free_all(headerList);
  }

  void discardFile() {
    if (file) {
      std::fclose(file);
      file = nullptr;
    }
    if (!tempPath.empty()) {
      std::error_code ec;
      std::filesystem::remove(tempPath, ec);
    }
  }

  // Gives -1 while the length is unknown, for instance when the server sends no Content-Length.
  std::int64_t total() const {
    curl_off_t length = -1;
    if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) return -1;
    return length;
  }

  // Past the size limit, or announced beyond it (then it ends at the first bytes rather than
  // at the limit); the transfer is then aborted with the reason in fileError.
  bool tooLong(std::size_t more) {
    const std::int64_t limit = request.maxBodyBytes;
    if (limit <= 0) return false;
    const std::int64_t announced = total();
    if (announced > limit) {
      fileError = "the body is larger than " + std::to_string(limit) + " bytes (" +
                  std::to_string(announced) + " announced)";
      return true;
    }
    // Reaching the limit exactly is allowed: with a limit of 1000 and 900 received, 100 more pass
    // and 101 abort.
    if (received + static_cast<std::int64_t>(more) <= limit) return false;
    fileError = "the body is larger than " + std::to_string(limit) + " bytes";
    return true;
  }

  static std::size_t onWrite(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    if (t->request.destination.empty()) {
      if (t->tooLong(length)) return 0;
      t->response.body.append(data, length);
      t->received += static_cast<std::int64_t>(length);
      return length;
    }
    if (!t->decided) {
      long code = 0;
      curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
      t->toFile = code >= 200 && code < 300;
      t->decided = true;
    }
    if (!t->toFile) {
      // Keeps the start of the error body and drops the rest: with 65000 bytes held, room is 536.
      // The full length is still returned, so the transfer runs on to its normal end instead of
      // being aborted.
      std::size_t room = kMaxErrorBody - std::min(kMaxErrorBody, t->response.body.size());
      t->response.body.append(data, std::min(room, length));
      return length;
    }
    if (t->tooLong(length)) return 0;
    if (!t->file) {
      t->file = std::fopen(t->tempPath.c_str(), "wb");
      if (!t->file) {
        t->fileError = "can't write " + t->tempPath.string() + ": " + std::strerror(errno);
        return 0;  // anything but `length` aborts the transfer
      }
    }
    if (std::fwrite(data, 1, length, t->file) != length) {
      t->fileError = "can't write " + t->tempPath.string() + ": " + std::strerror(errno);
      return 0;
    }
    t->received += static_cast<std::int64_t>(length);
    return length;
  }

  // Called once per header line. The blank line that ends the headers has no colon and is passed
  // over.
  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
      // A new response begins (after a redirect or "100 Continue"): only the last one counts.
      t->response.headers.clear();
      return length;
    }
    std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && colon > 0)
      t->response.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                       std::string(trim(line.substr(colon + 1))));
    return length;
  }

  // Completes a download: flush to disk and move into place, or leave no trace.
  void finishFile() {
    if (!response.ok()) {
      discardFile();
      return;
    }
    if (!file) {
      // A 2xx with an empty body still makes an (empty) file.
      file = std::fopen(tempPath.c_str(), "wb");
      if (!file) {
        response.error = "can't write " + tempPath.string() + ": " + std::strerror(errno);
        discardFile();
        return;
      }
    }
    // The data must reach the disk before the rename; otherwise a crash could leave a destination
    // file whose contents were never stored.
    bool written = std::fflush(file) == 0 && ::fsync(fileno(file)) == 0;
    // fclose comes first in the expression so that the file is closed even when the flush has
    // failed.
    written = (std::fclose(file) == 0) && written;
    file = nullptr;
    std::error_code ec;
    // The temporary file lies in the destination's own directory, so the rename replaces an older
    // file in one step and readers never see a half-written one.
    if (written) std::filesystem::rename(tempPath, request.destination, ec);
    if (!written || ec) {
      response.error = "can't write " + request.destination.string() + ": " +
                       (ec ? ec.message() : std::string(std::strerror(errno)));
      discardFile();
      return;
    }
    // From here on the destructor has nothing to delete.
    tempPath.clear();
  }
};

struct HttpClient::Impl {
  CURLM* multi = nullptr;
  RequestId nextId = 1;
  std::unordered_map<RequestId, std::unique_ptr<Transfer>> transfers;
  // Requests that could not even start; reported from the next poll(), never from send().
  std::vector<std::unique_ptr<Transfer>> startFailures;

  // curl requires an easy handle to leave the multi handle before it is cleaned up, so this must
  // run before a started Transfer is destroyed.
  void remove(Transfer& t) {
    if (t.easy) curl_multi_remove_handle(multi, t.easy);
  }

  // Fills the easy handle from t.request, which must already be in its final place. False means a
  // header could not be added; send() then files the request as a start failure.
  bool configure(Transfer& t) {
    CURL* e = t.easy;
    const Request& r = t.request;
    curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorBuffer);
    // Stops curl from using signals for its timeouts, which would affect the whole process.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are limited separately, so a server cannot send the client on to another scheme
    // such as file.
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, toMs(r.connectTimeoutSeconds));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, toMs(r.timeoutSeconds));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::onWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);

    const bool hasBody = r.method == Method::Post || r.method == Method::Put;
    switch (r.method) {
      case Method::Get:
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        break;
      case Method::Head:
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        break;
      case Method::Post:
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        break;
      case Method::Put:
        // Changes only the method word; the body is supplied by the POSTFIELDS options below, as
        // for a POST.
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "PUT");
        break;
    }
    if (hasBody) {
      // With an explicit size the body may contain zero bytes. curl does not copy the data, so
      // r.body must stay unchanged until the transfer ends.
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
    }

    bool hasContentType = false;
    for (const auto& [name, value] : r.headers) {
      if (equalsNoCase(name, "Content-Type")) hasContentType = true;
      std::string line = name + ": " + value;
      // The append copies the line and returns null on failure, leaving the old list intact.
      // headerList is therefore replaced only on success, and the destructor can still free it.
      curl_slist* grown = curl_slist_append(t.headerList, line.c_str());
      if (!grown) return false;
      t.headerList = grown;
    }
    if (hasBody) {
      // curl would otherwise label a body as a web form and wait for "100 Continue".
      if (!hasContentType) {
        curl_slist* grown =
            curl_slist_append(t.headerList, "Content-Type: application/octet-stream");
        if (!grown) return false;
        t.headerList = grown;
      }
      curl_slist* grown = curl_slist_append(t.headerList, "Expect:");
      if (!grown) return false;
      t.headerList = grown;
    }
    if (t.headerList) curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headerList);

    if (!r.destination.empty()) {
      // The id keeps two downloads of this client to the same destination apart: "a.bin" with id 7
      // is written to "a.bin.7.part".
      t.tempPath = r.destination;
      t.tempPath += "." + std::to_string(t.id) + ".part";
    }
    return true;
  }

  void reportProgress(Transfer& t) {
    // Calls back only when the count has moved since the last report, so a stalled transfer stays
    // quiet.
    if (!t.request.onProgress || t.received == t.reported) return;
    t.reported = t.received;
    t.request.onProgress(t.received, t.total());
  }

  // Ends a transfer that poll() has already taken out of the map: sets the error, settles the
  // file, reports the last progress, logs, and calls done last. The error must be in place before
  // finishFile(), which decides by response.ok() whether to keep the file and may itself add an
  // error.
  void complete(std::unique_ptr<Transfer> t, CURLcode code) {
    remove(*t);
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &t->response.status);
    if (code != CURLE_OK) {
      if (!t->fileError.empty()) {
        t->response.error = t->fileError;
      } else {
        t->response.error = curl_easy_strerror(code);
        if (t->errorBuffer[0]) t->response.error += std::string(": ") + t->errorBuffer;
      }
    }
    if (!t->request.destination.empty()) finishFile(*t);
    if (t->response.ok()) reportProgress(*t);
    const std::string where =
        std::string(methodName(t->request.method)) + " " + redactUrl(t->request.url);
    if (t->response.error.empty())
      log::debug("http {} -> {}", where, t->response.status);
    else
      log::info("http {} failed: {}", where, t->response.error);
    // Callback and response are moved out so that the curl handle and any leftover temporary file
    // are gone before the caller's code runs.
    Callback done = std::move(t->done);
    Response response = std::move(t->response);
    t.reset();
    if (done) done(response);
  }

  static void finishFile(Transfer& t) { t.finishFile(); }
};

// When curl_multi_init fails, multi stays null and send() turns each request into a start failure.
// The map then stays empty, so poll() and wait() never pass the null handle to curl.
HttpClient::HttpClient() : impl_(std::make_unique<Impl>()) {
  initCurlOnce();
  impl_->multi = curl_multi_init();
}

// Easy handles are removed and freed before the multi handle. Pending requests end without their
// callbacks.
HttpClient::~HttpClient() {
  cancelAll();
  impl_->startFailures.clear();
  if (impl_->multi) curl_multi_cleanup(impl_->multi);
}

// Returns an id even when the request cannot start, so the caller handles one path for errors: the
// callback from poll().
RequestId HttpClient::send(Request request, Callback done) {
  auto t = std::make_unique<Transfer>();
  t->id = impl_->nextId++;
  t->request = std::move(request);
  t->done = std::move(done);
  const RequestId id = t->id;
  log::debug("http {} {}", methodName(t->request.method), redactUrl(t->request.url));

  t->easy = impl_->multi ? curl_easy_init() : nullptr;
  if (!t->easy || !impl_->configure(*t) ||
      curl_multi_add_handle(impl_->multi, t->easy) != CURLM_OK) {
    t->response.error = "can't start the request";
    impl_->startFailures.push_back(std::move(t));
    return id;
  }
  impl_->transfers.emplace(id, std::move(t));
  return id;
}

// The done callback is dropped uncalled. An unknown or already completed id has no effect.
void HttpClient::cancel(RequestId id) {
  auto it = impl_->transfers.find(id);
  if (it != impl_->transfers.end()) {
    impl_->remove(*it->second);
    impl_->transfers.erase(it);
    return;
  }
  std::erase_if(impl_->startFailures, [id](const auto& t) { return t->id == id; });
}

void HttpClient::cancelAll() {
  for (auto& [id, t] : impl_->transfers) impl_->remove(*t);
  impl_->transfers.clear();
  impl_->startFailures.clear();
}

void HttpClient::poll() {
  Impl& s = *impl_;
  // The per-frame cost when idle: two emptiness checks.
  if (s.transfers.empty() && s.startFailures.empty()) return;

  if (!s.transfers.empty()) {
    int running = 0;
    curl_multi_perform(s.multi, &running);

    // Ids first: a callback may cancel or start requests, so nothing of curl's is held across one.
    std::vector<std::pair<RequestId, CURLcode>> finished;
    int left = 0;
    // The message belongs to curl and becomes invalid once a handle is removed, so id and result
    // are copied out before complete() runs.
    while (CURLMsg* msg = curl_multi_info_read(s.multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      Transfer* t = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
      if (t) finished.emplace_back(t->id, msg->data.result);
    }

    std::vector<RequestId> watched;
    for (const auto& [id, t] : s.transfers)
      if (t->request.onProgress && t->received != t->reported) watched.push_back(id);
    for (RequestId id : watched) {
      // Looked up again for each id, since an earlier progress callback may have cancelled this
      // request.
      auto it = s.transfers.find(id);
      if (it == s.transfers.end()) continue;
      bool isFinished = false;
      for (const auto& f : finished) isFinished = isFinished || f.first == id;
      // A finished download reports its last bytes only once the file is in place.
      if (!isFinished || it->second->request.destination.empty()) s.reportProgress(*it->second);
    }

    for (const auto& [id, code] : finished) {
      auto it = s.transfers.find(id);
      if (it == s.transfers.end()) continue;
      // Taken out of the map before its callback runs: inside it, inFlight() no longer counts this
      // request and cancel() with its id does nothing.
      std::unique_ptr<Transfer> t = std::move(it->second);
      s.transfers.erase(it);
      s.complete(std::move(t), code);
    }
  }

  // Comes after the completions, so a request that a completion callback failed to start is
  // reported in this same call.
  if (!s.startFailures.empty()) {
    // The list is walked from a local copy because a callback may call send(), which could append
    // to the member; such an entry waits for the next poll().
    auto failures = std::move(s.startFailures);
    s.startFailures.clear();
    for (auto& t : failures) {
      log::info("http {} {} failed: {}", methodName(t->request.method), redactUrl(t->request.url),
                t->response.error);
      if (t->done) t->done(t->response);
    }
  }
}

// Blocks until a transfer has network activity or the time is up, and calls no done or progress
// callbacks; poll() must follow. Without transfers it returns at once.
void HttpClient::wait(double seconds) {
  if (impl_->transfers.empty()) return;
  curl_multi_poll(impl_->multi, nullptr, 0, static_cast<int>(toMs(seconds)), nullptr);
}

// Start failures count until poll() takes them up for reporting, so a loop that runs until this is
// 0 does not miss them.
std::size_t HttpClient::inFlight() const {
  return impl_->transfers.size() + impl_->startFailures.size();
}

}  // namespace engine::net
