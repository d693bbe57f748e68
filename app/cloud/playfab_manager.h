// PlayFabManager: the app's single client of the game-backend service, one instance for the whole
// process. The account side signs in (silently by this device's identity, or with e-mail and
// password), registers, probes whether an e-mail has an account, asks for a recovery e-mail,
// binds and unbinds the device, signs out and sets account tags through cloud functions; panels
// learn the outcomes through the class-wide events. The file side uploads the users data and the
// profile photos, lists the account's files and downloads the newer ones into the app data
// folder, where the users manager merges the users data; one counter, GlobalFileLock, keeps the
// users-file upload, the listing and its downloads apart.
//
// Every operation returns at once; answers arrive as callbacks on the main thread while frames
// run (the manager polls its requests from a routine of the current Runtime's scheduler). With no
// server in the settings the app stays offline: nothing is sent and requests fail locally.
//
// Passwords, session tickets and entity tokens are never logged nor stored.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/cloud/backend_api.h"
#include "app/cloud/backend_types.h"
#include "app/cloud/cloud_event.h"
#include "app/users/cloud_files.h"
#include "engine/coro/task.h"

namespace kavro {

class PlayFabManager final : public ICloudFiles {
 public:
  /// The one instance, made on first use.
  static PlayFabManager& Instance();
  /// Back to the state of a new process: requests dropped, signed out, events without handlers
  /// (tests, and a run that starts over).
  static void Reset();

  // --- Events (class-wide) ------------------------------------------------------------------
  static inline CloudEvent<const LoginResult&, bool> OnLoginSuccess;  ///< result, isSilent
  static inline CloudEvent<const PlayFabError&> OnLoginError;         ///< device sign-in failed
  /// An e-mail log-in, a registration or a recovery request failed; also an e-mail probe the
  /// service refused for now (`IsThrottled`), which then raises no `OnCheckifExistsEmail`.
  static inline CloudEvent<const PlayFabError&> OnPlayFabError;
  static inline CloudEvent<> OnRecoveryEmailSent;
  static inline CloudEvent<> OnRegisterSuccess;
  static inline CloudEvent<bool> OnCheckifExistsEmail;  ///< found
  static inline CloudEvent<const ExecuteCloudScriptResult&> OnExecuteCloudScriptSuccess;
  static inline CloudEvent<const PlayFabError&> OnExecuteCloudScriptError;

  // --- Account state --------------------------------------------------------------------------
  std::string Email;
  /// The password of the log-in or registration under way; cleared when its answer came.
  std::string Password;
  GetPlayerCombinedInfoRequestParams InfoRequestParams;
  bool isLogged = false;
  std::string PlayFabId;
  EntityKey Entity;
  bool HasEmail = false;

  // --- File state -----------------------------------------------------------------------------
  int GlobalFileLock = 0;
  std::string ActiveUploadFileName;
  std::string json2Upload;
  bool filesSync = false;
  std::string ActiveUploadPhotoName;
  std::vector<std::uint8_t> photo2Upload;

  // --- Account operations ---------------------------------------------------------------------
  void Authenticate();
  void SilentlyAuthenticate();
  void LoginWithEmail(const std::string& password);
  void Register(const std::string& password);
  void CheckIfExistsEmail(const std::string& email);
  void AddInfoAfterRegister();
  void ForgotPassword();
  void ForceLinkDevice();
  void UnlinkDevice();
  void Logout();
  void AddPlayerTag(const std::string& tag);
  void RemovePlayerTag(const std::string& tag);
  /// Calls a cloud function; `functionParameterJson` is a JSON value ("" sends none).
  void ExecuteCloudScriptRequest(const std::string& functionName,
                                 const std::string& functionParameterJson);

  // --- File operations ------------------------------------------------------------------------
  void UploadFile(const std::string& fileName, const std::string& json2Upload_in) override;
  void DownloadAllFiles();
  void UploadPhoto(const std::string& photoName,
                   const std::vector<std::uint8_t>& userPhotoBytes) override;
  void RemovePhoto(const std::string& photoName) override;
  int GetGlobalFileLock() const override { return GlobalFileLock; }

  // --- Connection -----------------------------------------------------------------------------
  /// A server is configured (the settings' backend URL); otherwise the app is offline.
  bool IsConfigured() const { return api_.IsConfigured(); }
  /// Takes the server and title from the settings in force (done on first use; again after the
  /// settings change).
  void ApplySettings();
  /// The service client holds a session (what the file operations call "signed in").
  bool IsClientLoggedIn() const { return api_.IsClientLoggedIn(); }
  BackendApi& api() { return api_; }
  /// Moves the requests along and runs the callbacks of finished ones (the per-frame routine does
  /// this; blocking runs call it between waits).
  void Poll() { api_.Poll(); }
  /// Waits up to `seconds` for network activity.
  void WaitForNetwork(double seconds) { api_.Wait(seconds); }
  std::size_t RequestsInFlight() const { return api_.InFlight(); }

  /// Largest cloud copy of the users data and photo the client downloads.
  static constexpr std::int64_t kMaxUsersFileBytes = 32 << 20;
  static constexpr std::int64_t kMaxPhotoBytes = 16 << 20;
  /// How often in a row an upload answered "still open" is aborted and started again.
  static constexpr int kMaxUploadRestarts = 3;

 private:
  PlayFabManager();

  void Call(std::string_view path, std::string body, BackendApi::Auth auth,
            BackendApi::DataHandler onSuccess, BackendApi::ErrorHandler onError);
  void EnsurePump();
  engine::Task Pump();
  std::string TitleId() const;
  std::string DeviceId() const;
  void SavePreferences();
  bool SignedInFrom(const engine::json::Node& data, LoginResult& result);
  /// What an e-mail log-in and a registration do alike once they succeeded.
  void SignedInWithEmail(const LoginResult& result);
  void ForgetSignInAfter(const PlayFabError& error);
  void ClearPassword();

  void UploadUsersFile(const std::string& fileName, const std::string& text, int restarts);
  void UploadPhotoFile(const std::string& photoName, std::vector<std::uint8_t> bytes, int restarts);
  void OnGetFileMeta(const engine::json::Node& data);
  void GetActualFile(const GetFileMetadata& file, std::int64_t ticks, std::int64_t userId);
  void ReleaseFileStep();
  void SetUsersUploadPending(bool pending);
  bool UsersUploadPending() const;
  void OnSharedFailure(const PlayFabError& error);
  void OnSharedFailureHttp(const std::string& error);

  BackendApi api_;
  bool pumping_ = false;
  /// After the listing: send the users data once the lock is back to 0 (the cloud has none, or an
  /// upload of this device's is outstanding).
  bool uploadWhenIdle_ = false;
  /// A users-file upload was refused while another file step ran; it follows when they end.
  bool refusedUpload_ = false;
  /// Counts users-file upload requests, so that a finished upload knows whether a newer one came.
  std::uint64_t uploadGeneration_ = 0;
};

}  // namespace kavro
