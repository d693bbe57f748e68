// The cloud client: account operations, then file operations.
#include "app/cloud/playfab_manager.h"

#include <sodium.h>

#include <charconv>
#include <string_view>

#include <fmt/core.h>

#include "app/cloud/device_identity.h"
#include "app/content/app_settings.h"
#include "app/content/my_constants.h"
#include "app/shell/services/amplitude_manager.h"
#include "app/shell/services/crash_manager.h"
#include "app/shell/services/instance_locator.h"
#include "app/users/user_manager.h"
#include "engine/core/log.h"
#include "engine/scene/runtime.h"

namespace kavro {

namespace {

using Auth = BackendApi::Auth;

// Signs the device or an e-mail account in, then keeps the users file and photos in step with the
// cloud. Requests go through Call(), which starts a polling routine, and their handlers run from a
// later frame. SignedInFrom() stores the credentials that the file calls depend on. A listing
// starts the downloads and sets filesSync, without which the users file is not uploaded.
// GlobalFileLock counts the listing, download and users-file upload steps under way; when
// ReleaseFileStep() brings it to zero, an upload that had to wait is started.
engine::PreferenceStore& Prefs() {
  return engine::Runtime::the().prefs();
}

// Accepts only text that is a number from end to end: "", "12x" or an overflowing value gives 0.
// As a stored file time, 0 is older than any listed one, so an unreadable stamp leads to a new
// download rather than a skipped file.
std::int64_t ParseTicks(std::string_view text) {
  std::int64_t v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  return ec == std::errc{} && p == text.data() + text.size() ? v : 0;
}

// The probe only needs a password no account has: the configured one, or else 192 random bits,
// which no account's password is.
std::string ProbePassword() {
  const std::string& configured = AppSettings::current().probePassword;
  if (!configured.empty()) return configured;
  if (sodium_init() < 0) engine::log::error("PlayFabManager: libsodium did not start");
  unsigned char bytes[24];
  randombytes_buf(bytes, sizeof bytes);
  constexpr int kVariant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  // For 24 bytes the encoded length is 33: 32 characters and the terminating NUL, which the resize
  // below cuts off so that it does not end up in the JSON string.
  std::string text(sodium_base64_ENCODED_LEN(sizeof bytes, kVariant), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes, sizeof bytes, kVariant);
  text.resize(text.find('\0'));
  sodium_memzero(bytes, sizeof bytes);
  return text;
}

// A request body: one JSON object written member by member.
class Body {
 public:
  // The constructor opens the object and take() closes it, so take() comes last and is called
  // once. The methods between them return the same Body for chaining and write the members in call
  // order.
  Body() { w_.beginObject(); }
  Body& str(std::string_view name, std::string_view v) {
    w_.key(name);
    w_.value(v);
    return *this;
  }
  Body& boolean(std::string_view name, bool v) {
    w_.key(name);
    w_.value(v);
    return *this;
  }
  Body& integer(std::string_view name, std::int64_t v) {
    w_.key(name);
    w_.value(v);
    return *this;
  }
  template <class R>
  Body& record(std::string_view name, const R& r) {
    w_.key(name);
    engine::json::write(w_, r);
    return *this;
  }
  Body& names(std::string_view name, const std::vector<std::string>& list) {
    w_.key(name);
    engine::json::write(w_, list);
    return *this;
  }
  std::string take() {
    w_.endObject();
    return w_.take();
  }

 private:
  engine::json::Writer w_;
};

// An answer that arrived but cannot be used is reported as a connection error (HttpCode 408), so
// it counts neither as refused credentials nor as throttling and leaves the sign-in alone.
PlayFabError Malformed(std::string_view what) {
  return PlayFabError::Connection(fmt::format("the service's answer {} is malformed", what));
}

// The result can be null, so callers test it before use.
UserManager* Users() {
  return InstanceLocator::Get<UserManager>();
}

}  // namespace

PlayFabManager& PlayFabManager::Instance() {
  static PlayFabManager instance;
  return instance;
}

PlayFabManager::PlayFabManager() {
  InfoRequestParams.GetUserAccountInfo = true;
  ApplySettings();
}

// Puts the single instance back to its starting state. The order matters at the top: the polling
// routine and the requests go first, so that no handler of an old request writes into the cleared
// fields or raises an event.
void PlayFabManager::Reset() {
  PlayFabManager& m = Instance();
  // Pump() was started with this object as its owner, which is how stopAll() finds it.
  if (engine::Runtime::exists()) engine::Runtime::the().scheduler().stopAll(&m);
  m.api_.CancelAll();
  m.api_.ForgetAllCredentials();
  m.api_.timeouts = {};
  m.ClearPassword();
  m.Email.clear();
  m.InfoRequestParams = {};
  m.InfoRequestParams.GetUserAccountInfo = true;
  m.isLogged = false;
  m.PlayFabId.clear();
  m.Entity = {};
  m.HasEmail = false;
  // Set by hand, because the handlers of the cancelled requests will not run and so cannot release
  // their steps.
  m.GlobalFileLock = 0;
  m.ActiveUploadFileName.clear();
  m.json2Upload.clear();
  m.filesSync = false;
  m.ActiveUploadPhotoName.clear();
  m.photo2Upload.clear();
  m.pumping_ = false;
  m.uploadWhenIdle_ = false;
  m.refusedUpload_ = false;
  m.uploadGeneration_ = 0;
  OnLoginSuccess.Clear();
  OnLoginError.Clear();
  OnPlayFabError.Clear();
  OnRecoveryEmailSent.Clear();
  OnRegisterSuccess.Clear();
  OnCheckifExistsEmail.Clear();
  OnExecuteCloudScriptSuccess.Clear();
  OnExecuteCloudScriptError.Clear();
  // Comes last and reads the settings afresh, so a changed server address takes effect here.
  m.ApplySettings();
}

void PlayFabManager::ApplySettings() {
  const AppSettings& s = AppSettings::current();
  std::string origin = s.backendUrl;
  constexpr std::string_view kTitle = "{TitleId}";
  // Replaces each occurrence: "{TitleId}.host" with the id AB12 becomes "AB12.host". An empty
  // backendUrl stays empty and leaves the client offline.
  for (auto at = origin.find(kTitle); at != std::string::npos; at = origin.find(kTitle))
    origin.replace(at, kTitle.size(), s.backendTitleId);
  api_.Configure(std::move(origin));
}

// ---------------------------------------------------------------------------------------------
// Requests and their polling

void PlayFabManager::Call(std::string_view path, std::string body, Auth auth,
                          BackendApi::DataHandler onSuccess, BackendApi::ErrorHandler onError) {
  api_.Call(path, std::move(body), auth, std::move(onSuccess), std::move(onError));
  EnsurePump();
}

// At most one polling routine runs at a time. A request made from inside a handler finds pumping_
// set and is served by the routine already running, whose loop goes on while anything is in
// flight.
void PlayFabManager::EnsurePump() {
  if (pumping_ || !engine::Runtime::exists()) return;
  pumping_ = true;
  engine::Runtime::the().scheduler().start(Pump(), this);
}

engine::Task PlayFabManager::Pump() {
  // Cleared however the routine ends, also when its scheduler goes with its Runtime.
  struct Running {
    bool& on;
    ~Running() { on = false; }
  } running{pumping_};
  // Answers come from a later frame, never from inside the call that sent the request.
  do {
    co_await engine::NextFrame{};
    api_.Poll();
  } while (api_.InFlight() > 0);
}

std::string PlayFabManager::TitleId() const {
  return AppSettings::current().backendTitleId;
}

// The sign-in, link and unlink requests all take the id from here, so they name the same device as
// long as the data folder and machine id stay the same.
std::string PlayFabManager::DeviceId() const {
  return DeviceIdentity::AndroidDeviceId(engine::Runtime::the().dataFolder().root());
}

void PlayFabManager::SavePreferences() {
  if (auto r = Prefs().save(); !r)
    engine::log::error("PlayFabManager: preferences not saved: {}", r.message());
}

// The characters are overwritten before clear(), which by itself only sets the length to zero and
// may leave them in memory. The empty case is skipped because there is nothing to overwrite.
void PlayFabManager::ClearPassword() {
  if (!Password.empty()) sodium_memzero(Password.data(), Password.size());
  Password.clear();
}

// Reads a log-in or registration answer and makes its credentials current. The account id, session
// ticket, entity token and entity id must all be present; if one is missing it returns false with
// `result` and the stored credentials untouched, and the caller reports a malformed answer.
bool PlayFabManager::SignedInFrom(const engine::json::Node& data, LoginResult& result) {
  auto read = engine::json::read<LoginResult>(data);
  if (!read || read->PlayFabId.empty() || read->SessionTicket.empty() ||
      read->EntityToken.EntityToken.empty() || read->EntityToken.Entity.Id.empty())
    return false;
  result = std::move(read).value();
  api_.SetCredentials(result.SessionTicket, result.EntityToken.EntityToken);
  return true;
}

// Called after failed file and cloud function calls. Only refused credentials end the sign-in; a
// timeout or a throttled call keeps it. The second test makes a later failure from the same
// expired sign-in do nothing, so the warning appears once.
void PlayFabManager::ForgetSignInAfter(const PlayFabError& error) {
  if (!error.IsCredentialError() || !api_.IsClientLoggedIn()) return;
  // The ticket or token ran out: the next menu start signs in again.
  engine::log::warn("PlayFabManager: the service no longer accepts this sign-in ({})",
                    error.ErrorName);
  // With the ticket gone, uploads and listings stop at their IsClientLoggedIn() test. PlayFabId
  // has to be cleared too, or Authenticate() would take the account for signed in and never ask
  // for new credentials.
  api_.ForgetAllCredentials();
  PlayFabId.clear();
  isLogged = false;
}

// ---------------------------------------------------------------------------------------------
// Account

void PlayFabManager::Authenticate() {
  // Settings that were filled in after this object was built are picked up here.
  if (!api_.IsConfigured()) ApplySettings();
  // An account id means this process has already signed in, so a new listing is enough.
  if (!PlayFabId.empty()) {
    isLogged = true;
    DownloadAllFiles();
    return;
  }
  isLogged = false;
  // The device sign-in asks the service to create a missing account, so a device that was never
  // bound to an e-mail account must stop here and stay local.
  if (Prefs().getInt(MyConstants::PP_HAS_EMAIL) != 1) return;
  if (!api_.IsConfigured()) {
    engine::log::info("PlayFabManager: no cloud server is configured; the app works offline");
    return;
  }
  SilentlyAuthenticate();
}

void PlayFabManager::SilentlyAuthenticate() {
  const auto& system = engine::Runtime::the().system();
  std::string body = Body()
                         .str("TitleId", TitleId())
                         .str("AndroidDevice", system.deviceModel)
                         .str("OS", system.operatingSystem)
                         .str("AndroidDeviceId", DeviceId())
                         .boolean("CreateAccount", true)
                         .record("InfoRequestParameters", InfoRequestParams)
                         .take();
  // Shared by a refused call and an unusable answer, so both are logged and raise OnLoginError.
  auto failed = [](const PlayFabError& e) {
    CrashManager::LogException("PlayFabManager.SilentlyAuthenticate",
                               "Error logging with Android device: " + e.GenerateErrorReport());
    OnLoginError.Raise(e);
  };
  Call(
      "/Client/LoginWithAndroidDeviceID", std::move(body), Auth::None,
      [this, failed](const engine::json::Node& data) {
        LoginResult result;
        // Everything below relies on the four values checked here; on failure no field or
        // preference has changed yet.
        if (!SignedInFrom(data, result)) return failed(Malformed("to the device sign-in"));
        isLogged = true;
        PlayFabId = result.PlayFabId;
        CrashManager::RecordKey(MyConstants::CRASHMANAGER_USER_ID, PlayFabId);
        Entity = result.EntityToken.Entity;
        // The address is present only if the request asked for the account info. Without one the
        // flag is saved as 0, and the next start does not sign in silently.
        const std::string& email = result.InfoResultPayload.AccountInfo.PrivateInfo.Email;
        HasEmail = !email.empty();
        Prefs().setInt(MyConstants::PP_HAS_EMAIL, HasEmail ? 1 : 0);
        SavePreferences();
        Email = email;
        // Raised after Entity and the preferences are set, because a listener may start a listing
        // at once, and that request names Entity.
        OnLoginSuccess.Raise(result, true);
        AmplitudeManager::IdentifyUser(PlayFabId);
      },
      failed);
}

// The common part of an e-mail log-in and a registration, run after SignedInFrom() has stored the
// credentials, which the device link at the end needs. It raises no event: the callers still have
// file stamps to reset and do that first.
void PlayFabManager::SignedInWithEmail(const LoginResult& result) {
  ClearPassword();
  isLogged = true;
  PlayFabId = result.PlayFabId;
  CrashManager::RecordKey(MyConstants::CRASHMANAGER_USER_ID, PlayFabId);
  AmplitudeManager::IdentifyUser(PlayFabId);
  Entity = result.EntityToken.Entity;
  HasEmail = true;
  Prefs().setInt(MyConstants::PP_HAS_EMAIL, 1);
  SavePreferences();
  // This device follows the account from now on, taken over from any other it was bound to.
  ForceLinkDevice();
}

// The address comes from Email, which CheckIfExistsEmail() sets; only the password is passed in.
// It stays in Password until the answer comes, then ClearPassword() wipes it on either outcome: in
// `failed`, or in SignedInWithEmail().
void PlayFabManager::LoginWithEmail(const std::string& password) {
  Password = password;
  std::string body = Body()
                         .str("TitleId", TitleId())
                         .str("Email", Email)
                         .str("Password", password)
                         .record("InfoRequestParameters", InfoRequestParams)
                         .take();
  auto failed = [this](const PlayFabError& e) {
    ClearPassword();
    OnPlayFabError.Raise(e);
  };
  Call(
      "/Client/LoginWithEmailAddress", std::move(body), Auth::None,
      [this, failed](const engine::json::Node& data) {
        LoginResult result;
        if (!SignedInFrom(data, result)) return failed(Malformed("to the e-mail log-in"));
        // Signs in and saves the preferences before the stamps are reset, so the stamps need the
        // second save below.
        SignedInWithEmail(result);
        // Everything in the account is fetched again at the next listing.
        Prefs().setString(MyConstants::PP_CLOUD_LAST_MODIFIED_USERS_FILE, "0");
        // Photos have a stamp per user, so each is reset on its own. Stamps left from another
        // account could be newer than this account's files, and OnGetFileMeta() would then skip
        // them.
        if (UserManager* users = Users())
          for (const User& u : users->userData.allUsers)
            Prefs().setString(MyConstants::CloudLastModifiedPhotoKey(u.id), "0");
        SavePreferences();
        // Comes after the resets, as a listener may start the listing that compares these stamps.
        OnLoginSuccess.Raise(result, false);
      },
      failed);
}

// Works like LoginWithEmail(), with the address again taken from Email. The service signs the new
// account in with the same answer, so no separate log-in follows.
void PlayFabManager::Register(const std::string& password) {
  Password = password;
  std::string body = Body()
                         .str("TitleId", TitleId())
                         .str("Email", Email)
                         .str("Password", password)
                         .record("InfoRequestParameters", InfoRequestParams)
                         .boolean("RequireBothUsernameAndEmail", false)
                         .take();
  auto failed = [this](const PlayFabError& e) {
    ClearPassword();
    OnPlayFabError.Raise(e);
  };
  Call(
      "/Client/RegisterPlayFabUser", std::move(body), Auth::None,
      [this, failed](const engine::json::Node& data) {
        LoginResult result;
        if (!SignedInFrom(data, result)) return failed(Malformed("to the registration"));
        SignedInWithEmail(result);
        // Only the users file's stamp is reset here; the photo stamps stay as they are.
        Prefs().setString(MyConstants::PP_CLOUD_LAST_MODIFIED_USERS_FILE, "0");
        SavePreferences();
        AddInfoAfterRegister();
        OnRegisterSuccess.Raise();
      },
      failed);
}

// Asks about an address by trying to log in with a password that should fail, and reads the answer
// from the error code: InvalidEmailOrPassword raises the event with true, AccountNotFound with
// false. The address is kept in Email for the log-in, registration or recovery that follows.
void PlayFabManager::CheckIfExistsEmail(const std::string& email) {
  Email = email;
  std::string body = Body()
                         .str("TitleId", TitleId())
                         .str("Email", email)
                         .str("Password", ProbePassword())
                         .record("InfoRequestParameters", InfoRequestParams)
                         .take();
  // A probe that signs in is dropped: its credentials are not kept and no event is raised.
  Call(
      "/Client/LoginWithEmailAddress", std::move(body), Auth::None,
      [](const engine::json::Node&) {},
      [](const PlayFabError& e) {
        // The server counts probes as failed log-ins and in the end refuses them for a while.
        // A refusal says nothing about the account: "not found" would offer a registration the
        // server then turns down, so it is an error to try again later.
        if (e.IsThrottled())
          OnPlayFabError.Raise(e);
        else
          OnCheckifExistsEmail.Raise(e.Error == PlayFabErrorCode::InvalidEmailOrPassword);
      });
}

// Two extra calls in a row: the contact address, then the profile language, which is sent only if
// the first succeeds. Neither raises an event, so a failure here does not undo or hold up the
// registration.
void PlayFabManager::AddInfoAfterRegister() {
  Call(
      "/Client/AddOrUpdateContactEmail", Body().str("EmailAddress", Email).take(),
      Auth::SessionTicket,
      [this](const engine::json::Node&) {
        std::string language = engine::Runtime::the().localization().currentLanguageCode();
        // Keeps the language part only: "en-US" becomes "en".
        if (language.size() > 2) language.resize(2);
        const EntityKey entity = Entity;
        Call(
            "/Profile/SetProfileLanguage",
            Body()
                .str("Language", language)
                .integer("ExpectedVersion", 0)
                .record("Entity", entity)
                .take(),
            Auth::EntityToken, [](const engine::json::Node&) {}, [](const PlayFabError&) {});
      },
      [](const PlayFabError&) {});
}

// Works without a sign-in, since the request is sent without credentials; the address must already
// be in Email.
void PlayFabManager::ForgotPassword() {
  Call(
      "/Client/SendAccountRecoveryEmail",
      Body().str("Email", Email).str("TitleId", TitleId()).take(), Auth::None,
      [](const engine::json::Node&) { OnRecoveryEmailSent.Raise(); },
      [](const PlayFabError& e) { OnPlayFabError.Raise(e); });
}

// ForceLink moves the device to this account even if it is linked to another. A failure is only
// logged: the e-mail sign-in stays valid, but the silent sign-in at the next start relies on this
// link.
void PlayFabManager::ForceLinkDevice() {
  const auto& system = engine::Runtime::the().system();
  Call(
      "/Client/LinkAndroidDeviceID",
      Body()
          .str("AndroidDevice", system.deviceModel)
          .str("OS", system.operatingSystem)
          .str("AndroidDeviceId", DeviceId())
          .boolean("ForceLink", true)
          .take(),
      Auth::SessionTicket,
      [](const engine::json::Node&) { engine::log::info("Success: Link Android device"); },
      [](const PlayFabError& e) {
        CrashManager::LogException("PlayFabManager.ForceLinkDevice",
                                   "Error linking Android device: " + e.GenerateErrorReport());
      });
}

void PlayFabManager::UnlinkDevice() {
  engine::log::info("PlayFabManager - UnlinkDevice");
  Call(
      "/Client/UnlinkAndroidDeviceID", Body().str("AndroidDeviceId", DeviceId()).take(),
      Auth::SessionTicket,
      [](const engine::json::Node&) { engine::log::info("UnlinkDevice - Done"); },
      [](const PlayFabError&) {});
}

// Ends the sign-in in memory without waiting for the unlink answer, so a failed unlink does not
// keep the user signed in here. Requests already sent still run their handlers.
void PlayFabManager::Logout() {
  HasEmail = false;
  // The unlink request carries the credentials it was made with; they are forgotten after.
  UnlinkDevice();
  isLogged = false;
  PlayFabId.clear();
  Entity = {};
  // Another account may sign in in this process: its files must be listed before any upload.
  filesSync = false;
  uploadWhenIdle_ = false;
  refusedUpload_ = false;
  api_.ForgetAllCredentials();
}

// Does nothing when signed out, and raises no event in that case. The tag goes through Body, which
// takes care of the JSON quoting.
void PlayFabManager::AddPlayerTag(const std::string& tag) {
  if (!isLogged) return;
  ExecuteCloudScriptRequest("AddPlayerTag", Body().str("Tag", tag).take());
}

void PlayFabManager::RemovePlayerTag(const std::string& tag) {
  if (!isLogged) return;
  ExecuteCloudScriptRequest("RemovePlayerTag", Body().str("Tag", tag).take());
}

// The body is put together as text because the parameter is already JSON: AddPlayerTag with the
// tag "x" gives {"FunctionName":"AddPlayerTag","FunctionParameter":{"Tag":"x"}}. An empty
// parameter leaves the member out.
void PlayFabManager::ExecuteCloudScriptRequest(const std::string& functionName,
                                               const std::string& functionParameterJson) {
  std::string body = "{\"FunctionName\":" + engine::json::write(functionName);
  if (!functionParameterJson.empty()) {
    // The parameter is embedded as it stands, so it must be JSON.
    if (!engine::json::Document::parse(functionParameterJson)) {
      PlayFabError e = PlayFabError::Connection("the cloud function's parameter is not JSON");
      // Raised before this method returns, unlike the failures of a sent request, which come from
      // a later poll.
      OnExecuteCloudScriptError.Raise(e);
      return;
    }
    body += ",\"FunctionParameter\":" + functionParameterJson;
  }
  body += "}";
  Call(
      "/Client/ExecuteCloudScript", std::move(body), Auth::SessionTicket,
      [functionName](const engine::json::Node& data) {
        ExecuteCloudScriptResult result;
        // The requested name is the fallback; the answer's own name replaces it if it is a string.
        // Members that are missing or of another type keep their defaults.
        result.FunctionName = functionName;
        if (auto name = data.member("FunctionName"); name && name->isString())
          result.FunctionName = name->asString();
        if (auto rev = data.member("Revision"); rev && rev->isInteger())
          result.Revision = static_cast<int>(rev->asInt());
        if (auto value = data.member("FunctionResult"); value && value->isString())
          result.FunctionResult = value->asString();
        if (auto error = data.member("Error"); error && error->isObject()) {
          // The function failed on the service although the call itself went through.
          auto script = engine::json::read<ScriptExecutionError>(*error);
          PlayFabError e;
          // The call itself succeeded, so the status is 200 and CloudScriptError marks the failure
          // as the function's own. It is not a credential error, and the sign-in is kept.
          e.HttpCode = 200;
          e.Error = PlayFabErrorCode::CloudScriptError;
          e.ErrorName = script ? script->Error : "CloudScriptError";
          e.ErrorMessage = script ? script->Message : "the cloud function failed";
          OnExecuteCloudScriptError.Raise(e);
          return;
        }
        OnExecuteCloudScriptSuccess.Raise(result);
      },
      [this](const PlayFabError& e) {
        ForgetSignInAfter(e);
        OnExecuteCloudScriptError.Raise(e);
      });
}

// ---------------------------------------------------------------------------------------------
// Files

void PlayFabManager::SetUsersUploadPending(bool pending) {
  // Offline (no server at all) nothing is kept for later.
  if (!engine::Runtime::exists() || !api_.IsConfigured()) return;
  const int value = pending ? 1 : 0;
  // Writes the preferences only when the flag changes, so repeated edits while an upload is
  // waiting do not save the file each time.
  if (Prefs().getInt(MyConstants::PP_CLOUD_USERS_FILE_PENDING) == value) return;
  Prefs().setInt(MyConstants::PP_CLOUD_USERS_FILE_PENDING, value);
  SavePreferences();
}

// Kept in the preferences rather than in a field, so a change that was not sent survives a restart
// and goes out after the next listing.
bool PlayFabManager::UsersUploadPending() const {
  return Prefs().getInt(MyConstants::PP_CLOUD_USERS_FILE_PENDING) == 1;
}

void PlayFabManager::OnSharedFailure(const PlayFabError& error) {
  CrashManager::LogException("PlayFabManager.OnSharedFailure", error.GenerateErrorReport());
  ForgetSignInAfter(error);
}

// For transfers to and from the URLs the service hands out. They carry no ticket or token, so a
// failure there says nothing about the sign-in, and ForgetSignInAfter() is not called.
void PlayFabManager::OnSharedFailureHttp(const std::string& error) {
  CrashManager::LogException("PlayFabManager.OnSharedFailureHttp", error);
}

namespace {

std::string TransferError(const engine::net::Response& r) {
  // A transport failure brings its own text; otherwise the server did answer, and the status is
  // all there is to report, such as "HTTP 403".
  if (!r.error.empty()) return r.error;
  return fmt::format("HTTP {}", r.status);
}

// The upload URL for `name` among the answer's details (they may come in another order).
std::string UploadUrlFor(const engine::json::Node& data, const std::string& name) {
  auto details = data.member("UploadDetails");
  if (!details || !details->isArray()) return {};
  std::string first;
  for (std::size_t i = 0; i < details->size(); ++i) {
    const auto d = details->at(i);
    auto url = d.member("UploadUrl");
    if (!url || !url->isString()) continue;
    auto file = d.member("FileName");
    if (file && file->isString() && file->asStringView() == name) return url->asString();
    if (first.empty()) first = url->asString();
  }
  // No entry carried the name, so the first usable URL is taken; the requests here ask for one
  // file at a time. An empty result means there was no URL at all, and the callers treat that as a
  // malformed answer.
  return first;
}

}  // namespace

// Entry point for a changed users file. The generation is raised and the pending flag saved before
// any test can turn the upload away, so a change made while signed out, or during another step, is
// not forgotten.
void PlayFabManager::UploadFile(const std::string& fileName, const std::string& json2Upload_in) {
  ++uploadGeneration_;
  // Until it reaches the cloud, the data waits to be sent after the next listing.
  SetUsersUploadPending(true);
  if (!api_.IsClientLoggedIn()) return;
  UploadUsersFile(fileName, json2Upload_in, 0);
}

// Runs one upload in three steps: ask for a URL, PUT the bytes, finalize. The lock is taken once
// for all three, and every way out of the handlers releases it exactly once; a path that missed
// this would block later listings and uploads.
void PlayFabManager::UploadUsersFile(const std::string& fileName, const std::string& text,
                                     int restarts) {
  if (GlobalFileLock != 0) {
    engine::log::info("UploadFile: Other operation in process");
    // Sent once the step under way is done, so that the change is not left for the next listing.
    refusedUpload_ = filesSync;
    return;
  }
  if (!filesSync) {
    engine::log::info("UploadFile: Cloud files not sync yet");
    return;
  }
  engine::log::info("Uploading file: {}", fileName);
  ActiveUploadFileName = fileName;
  json2Upload = text;
  ++GlobalFileLock;
  // Remembers which change this text belongs to. If this is upload 5 and a refused call raises the
  // counter to 6, the finalize handler sees the difference and leaves the pending flag set.
  const std::uint64_t generation = uploadGeneration_;
  const std::vector<std::string> names{fileName};

  Call(
      "/File/InitiateFileUploads", Body().record("Entity", Entity).names("FileNames", names).take(),
      Auth::EntityToken,
      [this, fileName, text, names, generation](const engine::json::Node& data) {
        const std::string url = UploadUrlFor(data, fileName);
        if (url.empty()) {
          OnSharedFailure(Malformed("to the upload request"));
          return ReleaseFileStep();
        }
        // The file becomes current only with the finalize call, so a failed PUT ends the upload
        // here with the pending flag still set.
        api_.Put(url, text, [this, fileName, names, generation](const engine::net::Response& r) {
          if (!r.ok()) {
            OnSharedFailureHttp(TransferError(r));
            return ReleaseFileStep();
          }
          Call(
              "/File/FinalizeFileUploads",
              Body()
                  .record("Entity", Entity)
                  .names("FileNames", names)
                  .integer("ProfileVersion", 0)
                  .take(),
              Auth::EntityToken,
              [this, fileName, generation](const engine::json::Node&) {
                engine::log::info("File upload success: {}", fileName);
                // A newer upload refused meanwhile still waits for the next listing.
                if (generation == uploadGeneration_) SetUsersUploadPending(false);
                ReleaseFileStep();
              },
              [this](const PlayFabError& e) {
                OnSharedFailure(e);
                ReleaseFileStep();
              });
        });
        // Put() goes straight to api_ and so bypasses the EnsurePump() in Call().
        EnsurePump();
      },
      [this, fileName, text, names, restarts](const PlayFabError& e) {
        // Only a pending operation is worth a restart, and the limit ends the cycle if the service
        // keeps reporting one after each abort.
        if (e.Error != PlayFabErrorCode::EntityFileOperationPending ||
            restarts >= kMaxUploadRestarts) {
          OnSharedFailure(e);
          return ReleaseFileStep();
        }
        // An earlier upload of the file was left open (a crash, a cut connection): abort it and
        // start over.
        Call(
            "/File/AbortFileUploads",
            Body().record("Entity", Entity).names("FileNames", names).take(), Auth::EntityToken,
            [this, fileName, text, restarts](const engine::json::Node&) {
              // Released before the restart, because UploadUsersFile() refuses to run while the
              // lock is held and takes it again itself.
              ReleaseFileStep();
              UploadUsersFile(fileName, text, restarts + 1);
            },
            [this](const PlayFabError& abortError) {
              OnSharedFailure(abortError);
              ReleaseFileStep();
            });
      });
}

// Asks for the list of the account's files; what to fetch is decided in OnGetFileMeta(). A call
// during another file step is dropped, not queued.
void PlayFabManager::DownloadAllFiles() {
  if (!api_.IsClientLoggedIn()) return;
  if (GlobalFileLock != 0) {
    engine::log::info("DownloadAllFiles: Other operation in process");
    return;
  }
  GlobalFileLock = 1;
  Call(
      "/File/GetFiles", Body().record("Entity", Entity).take(), Auth::EntityToken,
      [this](const engine::json::Node& data) { OnGetFileMeta(data); },
      [this](const PlayFabError& e) {
        OnSharedFailure(e);
        ReleaseFileStep();
      });
}

// Compares each listed file with the time stored at its last download and fetches those that are
// newer. The listing still holds its own step while downloads are added: with two downloads the
// lock goes 1, 2, 3, the release at the end makes it 2, and the last download to finish brings it
// to 0.
void PlayFabManager::OnGetFileMeta(const engine::json::Node& data) {
  std::vector<GetFileMetadata> files;
  if (auto metadata = data.member("Metadata"); metadata && metadata->isObject()) {
    for (const auto& [name, node] : metadata->members()) {
      auto file = engine::json::read<GetFileMetadata>(node);
      // One unreadable entry is skipped, so that it does not cost the account its other files.
      if (!file) {
        engine::log::warn("PlayFabManager: file metadata skipped: {}", file.message());
        continue;
      }
      // The entry's key in the listing serves as the name when the record has none.
      if (file->FileName.empty()) file->FileName = std::string(name);
      files.push_back(std::move(file).value());
    }
  }
  engine::log::info("PLAYFAB: Downloading {} files", files.size());

  bool cloudHasUsersFile = false;
  UserManager* users = Users();
  for (const GetFileMetadata& file : files) {
    const auto ticks = ParseIsoTicks(file.LastModified);
    if (file.FileName == MyConstants::USERS_FILE_NAME_CLOUD) {
      // Noted before the time is checked: a users file with an unreadable date is not downloaded,
      // but it still counts as present.
      cloudHasUsersFile = true;
      const std::int64_t stored =
          ParseTicks(Prefs().getString(MyConstants::PP_CLOUD_LAST_MODIFIED_USERS_FILE, "0"));
      // An equal time means this version has already been downloaded, so only a strictly newer one
      // is fetched.
      if (ticks && stored < *ticks) {
        GetActualFile(file, *ticks, 0);
        continue;
      }
    } else if (users && ticks) {
      const User* owner = nullptr;
      for (const User& u : users->userData.allUsers)
        if (UserManager::PhotoName(u.id) == file.FileName) owner = &u;
      if (owner) {
        const std::int64_t stored =
            ParseTicks(Prefs().getString(MyConstants::CloudLastModifiedPhotoKey(owner->id), "0"));
        if (stored < *ticks) {
          GetActualFile(file, *ticks, owner->id);
          continue;
        }
      }
    }
    engine::log::info("File {} skipped", file.FileName);
  }
  // Both values are set before the release below, since ReleaseFileStep() reads them and may start
  // the upload at once when nothing is being downloaded.
  uploadWhenIdle_ = !cloudHasUsersFile || UsersUploadPending();
  filesSync = true;
  ReleaseFileStep();
}

// Fetches one file as a step of its own. A userId of 0 selects the users file, any other value
// that user's photo; this decides the local name, the size limit and the preference that receives
// the time.
void PlayFabManager::GetActualFile(const GetFileMetadata& file, std::int64_t ticks,
                                   std::int64_t userId) {
  ++GlobalFileLock;
  const bool usersFile = userId == 0;
  // Our own names, never the service's: the file lands only where the app expects it.
  const std::string localName =
      usersFile ? std::string(MyConstants::USERS_FILE_NAME_CLOUD) : UserManager::PhotoName(userId);
  const auto destination = engine::Runtime::the().dataFolder().root() / localName;
  api_.Download(
      file.DownloadUrl, destination, usersFile ? kMaxUsersFileBytes : kMaxPhotoBytes,
      [this, name = file.FileName, ticks, userId, usersFile](const engine::net::Response& r) {
        if (!r.ok()) {
          OnSharedFailureHttp(TransferError(r));
          return ReleaseFileStep();
        }
        const std::string key = usersFile
                                    ? std::string(MyConstants::PP_CLOUD_LAST_MODIFIED_USERS_FILE)
                                    : MyConstants::CloudLastModifiedPhotoKey(userId);
        // The time is stored only after a complete download. After a failure the old stamp stays,
        // so the next listing finds the file newer and tries again.
        Prefs().setString(key, std::to_string(ticks));
        SavePreferences();
        engine::log::info("File {} downloaded.", name);
        ReleaseFileStep();
      });
  EnsurePump();
}

// Ends one step. Only the last one goes further, and only when the files have been listed and the
// account is still signed in; otherwise the wait flags stay set. So a waiting upload starts after
// the downloads, not between them.
void PlayFabManager::ReleaseFileStep() {
  if (GlobalFileLock > 0) --GlobalFileLock;
  if (GlobalFileLock != 0 || !filesSync || !api_.IsClientLoggedIn()) return;
  if (!uploadWhenIdle_ && !refusedUpload_) return;
  // Cleared before Upload2Cloud(), so that a flag set again during that call is not lost.
  uploadWhenIdle_ = false;
  refusedUpload_ = false;
  // The cloud has no users data yet, or lacks changes this device could not send before.
  if (UserManager* users = Users(); users && users->started) users->Upload2Cloud();
}

// Photos take no part in GlobalFileLock and do not wait for a listing, so they can be sent beside
// a users-file upload. There is no pending flag either: when signed out, the call is only logged.
void PlayFabManager::UploadPhoto(const std::string& photoName,
                                 const std::vector<std::uint8_t>& userPhotoBytes) {
  if (!api_.IsClientLoggedIn()) {
    engine::log::info("UploadFile: Client not logged");
    return;
  }
  UploadPhotoFile(photoName, userPhotoBytes, 0);
}

void PlayFabManager::UploadPhotoFile(const std::string& photoName, std::vector<std::uint8_t> bytes,
                                     int restarts) {
  engine::log::info("Uploading file: {}", photoName);
  ActiveUploadPhotoName = photoName;
  // Copied here, before the bytes are moved into the shared buffer below. The handlers share that
  // buffer, so the photo is not copied into each of them, and it is still there if the upload has
  // to start over.
  photo2Upload = bytes;
  const std::vector<std::string> names{photoName};
  // Each step carries its own name and bytes: a second photo upload may start meanwhile.
  auto content = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
  Call(
      "/File/InitiateFileUploads", Body().record("Entity", Entity).names("FileNames", names).take(),
      Auth::EntityToken,
      [this, photoName, names, content](const engine::json::Node& data) {
        const std::string url = UploadUrlFor(data, photoName);
        if (url.empty()) return OnSharedFailure(Malformed("to the upload request"));
        api_.Put(url, std::string(content->begin(), content->end()),
                 [this, photoName, names](const engine::net::Response& r) {
                   if (!r.ok()) return OnSharedFailureHttp(TransferError(r));
                   Call(
                       "/File/FinalizeFileUploads",
                       Body()
                           .record("Entity", Entity)
                           .names("FileNames", names)
                           .integer("ProfileVersion", 0)
                           .take(),
                       Auth::EntityToken,
                       [photoName](const engine::json::Node&) {
                         engine::log::info("Photo upload success: {}", photoName);
                       },
                       [this](const PlayFabError& e) { OnSharedFailure(e); });
                 });
        EnsurePump();
      },
      [this, photoName, names, content, restarts](const PlayFabError& e) {
        // Same rule as for the users file: an open operation is aborted and the upload repeated
        // with a higher count, up to the limit. Here no lock has to be released first.
        if (e.Error != PlayFabErrorCode::EntityFileOperationPending ||
            restarts >= kMaxUploadRestarts)
          return OnSharedFailure(e);
        Call(
            "/File/AbortFileUploads",
            Body().record("Entity", Entity).names("FileNames", names).take(), Auth::EntityToken,
            [this, photoName, content, restarts](const engine::json::Node&) {
              UploadPhotoFile(photoName, *content, restarts + 1);
            },
            [this](const PlayFabError& abortError) { OnSharedFailure(abortError); });
      });
}

// Deletes the photo in the cloud only. Failures are logged and not repeated, but refused
// credentials still end the sign-in.
void PlayFabManager::RemovePhoto(const std::string& photoName) {
  if (!api_.IsClientLoggedIn()) {
    engine::log::info("UploadFile: Client not logged");
    return;
  }
  Call(
      "/File/DeleteFiles", Body().record("Entity", Entity).names("FileNames", {photoName}).take(),
      Auth::EntityToken,
      [](const engine::json::Node&) { engine::log::info("Photo remove success"); },
      [this](const PlayFabError& e) {
        engine::log::error("Error on remove photo: {}", e.GenerateErrorReport());
        ForgetSignInAfter(e);
      });
}

}  // namespace kavro
