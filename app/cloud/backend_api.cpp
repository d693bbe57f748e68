// The REST calls and their envelopes.
#include "app/cloud/backend_api.h"

#include <fmt/core.h>

#include "engine/core/log.h"

namespace kavro {

namespace {

constexpr std::string_view kOfflineMessage = "no cloud server is configured";

// Reads the service's error fields from the reply. A member that is missing or of the wrong type
// becomes an empty string or 0, so an incomplete error still gives a usable object.
PlayFabError ParseError(const engine::json::Node& root, const engine::net::Response& response) {
  PlayFabError e;
  auto text = [&](std::string_view name) {
    auto m = root.member(name);
    return m && m->isString() ? m->asString() : std::string();
  };
  auto integer = [&](std::string_view name) {
    auto m = root.member(name);
    return m && m->isInteger() ? static_cast<int>(m->asInt()) : 0;
  };
  e.HttpCode = integer("code");
  e.HttpStatus = text("status");
  e.Error = integer("errorCode");
  e.ErrorName = text("error");
  e.ErrorMessage = text("errorMessage");
  if (auto retry = root.member("retryAfterSeconds"); retry && retry->isNumber())
    e.RetryAfterSeconds = retry->asDouble();
  // Each member pairs a field name with its list of messages. Values that are not strings are
  // dropped, but the name is kept even if no message remains.
  if (auto details = root.member("errorDetails"); details && details->isObject()) {
    for (const auto& [name, values] : details->members()) {
      std::vector<std::string> messages;
      for (std::size_t i = 0; i < values.size(); ++i)
        if (values.at(i).isString()) messages.push_back(values.at(i).asString());
      e.ErrorDetails.emplace_back(std::string(name), std::move(messages));
    }
  }
  if (auto id = response.header("X-RequestId")) e.RequestId = std::string(*id);
  return e;
}

}  // namespace

// Call appends the path to the origin as it stands, so trailing slashes are cut to avoid a double
// one: "host//" is stored as "host".
void BackendApi::Configure(std::string origin) {
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  origin_ = std::move(origin);
}

void BackendApi::SetCredentials(std::string sessionTicket, std::string entityToken) {
  sessionTicket_ = std::move(sessionTicket);
  entityToken_ = std::move(entityToken);
}

// Affects later calls only, because a request already sent carries its own copy of the header.
void BackendApi::ForgetAllCredentials() {
  sessionTicket_.clear();
  entityToken_.clear();
}

// Turns a raw response into exactly one call of one handler. It tests in turn for a failed
// transfer, a body that is not a service reply, a success and a service error.
void BackendApi::Answer(const engine::net::Response& response, const DataHandler& onSuccess,
                        const ErrorHandler& onError) {
  if (response.status == 0 || !response.error.empty()) {
    onError(PlayFabError::Connection(response.error.empty() ? "no answer" : response.error));
    return;
  }
  auto doc = engine::json::Document::parse(response.body);
  const bool envelope = doc && doc->root().isObject() && doc->root().member("code") &&
                        doc->root().member("code")->isInteger();
  if (!envelope) {
    // Something between us and the service answered (a proxy's error page, a cut body).
    PlayFabError e = PlayFabError::Connection(
        fmt::format("the server answered HTTP {} without a service reply", response.status));
    // Keeps the HTTP status, so the caller can tell this case from having had no answer at all.
    e.HttpCode = static_cast<int>(response.status);
    onError(e);
    return;
  }
  const engine::json::Node root = doc->root();
  auto data = root.member("data");
  // Success needs both code 200 and an object under "data"; a 200 without one goes on to the error
  // path.
  if (root.member("code")->asInt() == 200 && data && data->isObject()) {
    onSuccess(*data);
    return;
  }
  PlayFabError e = ParseError(root, response);
  // An error must not carry code 0. A reply with code 200 but no data and no errorCode would
  // otherwise do so, and it is reported as a connection error.
  if (e.Error == 0) e.Error = PlayFabErrorCode::ConnectionError;
  onError(e);
}

void BackendApi::Call(std::string_view path, std::string body, Auth auth, DataHandler onSuccess,
                      ErrorHandler onError) {
  if (!IsConfigured()) {
    // The error is queued for the next Poll, so the handler does not run inside Call, before the
    // caller has finished its own step.
    deferred_.push_back([onError = std::move(onError)] {
      onError(PlayFabError::Connection(std::string(kOfflineMessage)));
    });
    return;
  }
  auto request = engine::net::Request::json(engine::net::Method::Post, origin_ + std::string(path),
                                            std::move(body));
  request.headers.emplace_back("Accept", "application/json");
  // With no ticket stored the request still goes out, just without the header. The entity token
  // below works the same way.
  if (auth == Auth::SessionTicket && !sessionTicket_.empty())
    request.headers.emplace_back("X-Authorization", sessionTicket_);
  if (auth == Auth::EntityToken && !entityToken_.empty())
    request.headers.emplace_back("X-EntityToken", entityToken_);
  request.connectTimeoutSeconds = timeouts.connectSeconds;
  request.timeoutSeconds = timeouts.callSeconds;
  request.maxBodyBytes = kMaxAnswerBytes;
  http_.send(std::move(request),
             [onSuccess = std::move(onSuccess), onError = std::move(onError)](
                 const engine::net::Response& response) { Answer(response, onSuccess, onError); });
}

// The address is used whole: neither the origin nor any credentials are added. The handler gets
// the raw response, without the envelope check of Call.
void BackendApi::Put(const std::string& url, std::string bytes, TransferHandler done) {
  engine::net::Request request;
  request.method = engine::net::Method::Put;
  request.url = url;
  request.body = std::move(bytes);
  request.connectTimeoutSeconds = timeouts.connectSeconds;
  request.timeoutSeconds = timeouts.transferSeconds;
  request.maxBodyBytes = kMaxAnswerBytes;
  http_.send(std::move(request), std::move(done));
}

// Works like Put, but the body goes to the destination path and the caller sets the size limit.
void BackendApi::Download(const std::string& url, std::filesystem::path destination,
                          std::int64_t maxBytes, TransferHandler done) {
  engine::net::Request request;
  request.method = engine::net::Method::Get;
  request.url = url;
  request.destination = std::move(destination);
  request.connectTimeoutSeconds = timeouts.connectSeconds;
  request.timeoutSeconds = timeouts.transferSeconds;
  request.maxBodyBytes = maxBytes;
  http_.send(std::move(request), std::move(done));
}

void BackendApi::Poll() {
  http_.poll();
  if (deferred_.empty()) return;
  // The queue is moved out before it is run, because a handler may use Call again and add to it.
  // Such a new entry waits for the next Poll instead of changing the vector during the loop.
  auto due = std::move(deferred_);
  deferred_.clear();
  for (auto& fn : due) fn();
}

void BackendApi::Wait(double seconds) {
  // Queued answers are already due, so waiting on the network would only delay them.
  if (deferred_.empty()) http_.wait(seconds);
}

// Counts the queued offline answers too, so a loop that polls until this is zero also delivers
// them.
std::size_t BackendApi::InFlight() const {
  return http_.inFlight() + deferred_.size();
}

// The queued handlers are dropped without being called, so their callers hear nothing more.
void BackendApi::CancelAll() {
  http_.cancelAll();
  deferred_.clear();
}

}  // namespace kavro
