// ServerProcess: the kavro-cloud program run as a child process (for what only a process shows:
// a clean stop on SIGTERM, and a server killed in the middle of a transfer), its log lines kept
// in a file.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kavro::testing {

class ServerProcess {
 public:
  /// Starts `kavro-cloud ARGS` and waits (up to 20 s) until it logs that it listens.
  ServerProcess(const std::filesystem::path& binary, std::vector<std::string> args,
                const std::filesystem::path& logFile);
  ~ServerProcess();

  bool running() const { return pid_ > 0; }
  int port() const { return port_; }
  /// Sends a signal and waits for the end; the exit status (-1 when it was killed by a signal).
  int stop(int signal);
  std::string log() const;

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::filesystem::path logFile_;
};

}  // namespace kavro::testing
