// The outbox and its SMTP sender.
#include "server/mailer.h"

#include <curl/curl.h>

#include <chrono>
#include <cstring>
#include <ctime>

#include <fmt/core.h>

#include "engine/core/files.h"
#include "server/crypto.h"
#include "server/log.h"

namespace kavro::cloud {

namespace {

// Header values never carry a line break of their own (no header injection).
std::string OneLine(std::string s) {
  for (char& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  return s;
}

// Names of days and months come from strftime, which follows the C locale unless the program sets
// another. The offset is fixed text because gmtime_r yields UTC.
std::string DateHeader() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", &tm);
  return buf;
}

// The address inside "Name <addr>", or the text itself.
std::string Address(const std::string& s) {
  const auto open = s.find('<'), close = s.rfind('>');
  if (open != std::string::npos && close != std::string::npos && close > open)
    return s.substr(open + 1, close - open - 1);
  return s;
}

// The read position of one message while curl fetches it piece by piece. It points at the text
// without owning it, so the text must outlive the transfer.
struct Reader {
  const std::string* text;
  std::size_t at = 0;
};

// curl's read callback. It copies at most size * count bytes from the current position; once the
// text is used up n is 0, which curl takes as the end of the message.
std::size_t Feed(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* r = static_cast<Reader*>(user);
  const std::size_t n = std::min(size * count, r->text->size() - r->at);
  std::memcpy(buffer, r->text->data() + r->at, n);
  r->at += n;
  return n;
}

}  // namespace

Mailer::Mailer(std::filesystem::path outbox, SmtpSettings smtp)
    : outbox_(std::move(outbox)), smtp_(std::move(smtp)) {
  std::error_code ec;
  std::filesystem::create_directories(outbox_, ec);
  // Without an SMTP address no thread is started and the files simply stay in the outbox. curl's
  // global setup is done before the thread that uses it exists.
  if (!smtp_.url.empty()) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    sender_ = std::thread([this] { Run(); });
  }
}

Mailer::~Mailer() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock so that Run() cannot miss it between testing the flag and going to sleep.
    // A delivery in progress is finished before the join returns.
    stop_ = true;
  }
  wake_.notify_all();
  if (sender_.joinable()) sender_.join();
}

// Success means that the message is in the outbox, not that it was delivered. Delivery is left to
// DeliverNow, whose failures show up only in the log.
engine::Result<void> Mailer::Send(const std::string& to, const std::string& subject,
                                  const std::string& text) {
  const std::string message = fmt::format(
      "From: {}\r\nTo: {}\r\nSubject: {}\r\nDate: {}\r\nMIME-Version: 1.0\r\n"
      "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n{}",
      OneLine(smtp_.from), OneLine(to), OneLine(subject), DateHeader(), text);
  // The random part keeps two messages written in the same second from sharing a name. The
  // extension matters too, as DeliverNow skips files that end differently.
  const auto name = fmt::format("{}-{}.eml", std::time(nullptr), RandomId());
  // The message holds a recovery link: readable by the server's user only.
  if (auto r = engine::files::writeAtomic(
          outbox_ / name, message,
          std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
      !r)
    return r;
  wake_.notify_all();
  return {};
}

void Mailer::DeliverNow() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(outbox_, ec)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".eml") continue;
    if (auto r = Deliver(entry.path()); !r) {
      LogWarn("mail not delivered yet",
              {{"file", entry.path().filename().string()}, {"error", r.message()}});
      // The file stays where it is, so a later pass tries it again, and one failing message does
      // not hold up the others.
      continue;
    }
    std::filesystem::remove(entry.path(), ec);
    LogInfo("mail delivered", {{"file", entry.path().filename().string()}});
  }
}

void Mailer::Run() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    // Delivering can take up to a minute per message. Holding the mutex meanwhile would keep the
    // destructor from setting stop_.
    lock.unlock();
    DeliverNow();
    lock.lock();
    wake_.wait_for(lock, std::chrono::duration<double>(smtp_.retrySeconds),
                   [this] { return stop_; });
  }
}

engine::Result<void> Mailer::Deliver(const std::filesystem::path& file) {
  auto text = engine::files::read(file);
  if (!text) return text.error();
  // The recipient is the message's own "To:" line.
  std::string to;
  // Send writes "From:" as the first line and removes line breaks from header values, so the first
  // match is the real header. The address starts 6 characters on, the length of the search text.
  const auto at = text->find("\r\nTo: ");
  if (at != std::string::npos)
    to = Address(text->substr(at + 6, text->find("\r\n", at + 6) - at - 6));
  if (to.empty()) return engine::fail("no recipient");

  CURL* c = curl_easy_init();
  if (!c) return engine::fail("curl did not start");
  char error[CURL_ERROR_SIZE] = {};
  const std::string from = "<" + Address(smtp_.from) + ">";
  // curl does not copy this list, so it is freed only after the transfer.
  curl_slist* rcpt = curl_slist_append(nullptr, ("<" + to + ">").c_str());
  Reader reader{&*text};
  curl_easy_setopt(c, CURLOPT_URL, smtp_.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
  if (!smtp_.user.empty()) {
    curl_easy_setopt(c, CURLOPT_USERNAME, smtp_.user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, smtp_.password.c_str());
  }
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, &Feed);
  curl_easy_setopt(c, CURLOPT_READDATA, &reader);
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  // The transfer runs on a thread of its own, where curl must not use signals for its timeouts.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  const CURLcode rc = curl_easy_perform(c);
  curl_slist_free_all(rcpt);
  curl_easy_cleanup(c);
  // The first text names the kind of error, the buffer adds curl's detail and may be empty.
  // DeliverNow logs both.
  if (rc != CURLE_OK) return engine::fail(fmt::format("{} {}", curl_easy_strerror(rc), error));
  return {};
}

}  // namespace kavro::cloud
