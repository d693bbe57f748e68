// Outgoing e-mail (the account recovery links): each message is written to the outbox folder of
// the data folder first; when an SMTP server is configured a sender thread delivers them and
// removes each one delivered, retrying the others later. Without SMTP the outbox is where an
// administrator (or a local mail system picking files up) finds them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "engine/core/result.h"

namespace kavro::cloud {

struct SmtpSettings {
  std::string url;  ///< "smtp://mail.example.org:587" or "smtps://…"; empty: outbox only
  std::string user;
  std::string password;
  std::string from = "Kavro <no-reply@localhost>";
  double retrySeconds = 60;
};

class Mailer {
 public:
  Mailer(std::filesystem::path outbox, SmtpSettings smtp);
  ~Mailer();
  Mailer(const Mailer&) = delete;
  Mailer& operator=(const Mailer&) = delete;

  /// Queues one message; fails when it cannot be written to the outbox.
  engine::Result<void> Send(const std::string& to, const std::string& subject,
                            const std::string& text);
  const std::filesystem::path& outbox() const { return outbox_; }
  /// Delivers what is in the outbox now (the sender thread does this on its own).
  void DeliverNow();

 private:
  void Run();
  engine::Result<void> Deliver(const std::filesystem::path& message);

  std::filesystem::path outbox_;
  SmtpSettings smtp_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread sender_;
};

}  // namespace kavro::cloud
