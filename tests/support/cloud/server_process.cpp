// Child processes of the cloud tests.
#include "tests/support/cloud/server_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace kavro::testing {

// Runs a program as a child process and follows it through its log file. The constructor forks,
// points the child's stderr at the file and polls that file until the listening line appears, the
// child exits or the wait runs out. stop() signals the child and reaps it. The methods share pid_,
// which is above zero only while there is a child still to be reaped.
ServerProcess::ServerProcess(const std::filesystem::path& binary, std::vector<std::string> args,
                             const std::filesystem::path& logFile)
    : logFile_(logFile) {
  std::vector<std::string> argv{binary.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  // These pointers lead into argv's own strings, so argv must not change before execv has used
  // them.
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      ::dup2(fd, 2);
      ::close(fd);
    }
    ::execv(raw[0], raw.data());
    ::_exit(127);
  }
  pid_ = pid;
  for (int i = 0; i < 2000 && pid_ > 0; ++i) {
    const std::string text = log();
    const auto at = text.find("\"msg\":\"listening\"");
    if (at != std::string::npos) {
      const auto p = text.find("\"port\":", at);
      // The key with its quotes and colon is 7 characters long, so stoi starts right at the
      // digits.
      if (p != std::string::npos) port_ = std::stoi(text.substr(p + 7));
      return;
    }
    int status = 0;
    // A child that ended early, for instance with 127 after a failed execv, is reaped here, so
    // running() turns false at once.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0) stop(SIGKILL);
}

int ServerProcess::stop(int signal) {
  if (pid_ <= 0) return -1;
  ::kill(pid_, signal);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  // A reaped pid may be given to another process, so it is forgotten; a second stop() returns -1
  // without signalling.
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ServerProcess::log() const {
  std::ifstream in(logFile_);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace kavro::testing
