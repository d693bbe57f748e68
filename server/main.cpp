// kavro-cloud: the account and file server of the app. `kavro-cloud --data DIR --port N`.
#include <signal.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "server/config.h"
#include "server/http_server.h"
#include "server/log.h"

int main(int argc, char** argv) {
  using namespace kavro::cloud;
  std::vector<std::string> args(argv + 1, argv + argc);
  auto config = ParseArguments(args);
  if (!config) {
    const bool help = config.message() == "help";
    std::fputs(help ? Usage() : ("kavro-cloud: " + config.message() + "\n\n" + Usage()).c_str(),
               help ? stdout : stderr);
    return help ? 0 : 2;
  }

  // SIGTERM and SIGINT are taken by a thread that stops the server; the others never see them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  auto server = CloudServer::Create(std::move(config).value());
  if (!server) {
    LogError("cannot start", {{"error", server.message()}});
    return 1;
  }
  CloudServer* s = server->get();
  std::thread waiter([s, stopSignals] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    LogInfo("stopping", {{"signal", static_cast<std::int64_t>(sig)}});
    s->Stop();
  });
  s->Run();
  // Run() returns when the listener stops: by the signal, or because it failed.
  pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  server->reset();
  return 0;
}
