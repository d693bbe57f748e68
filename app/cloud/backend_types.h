// The records the game-backend service's REST protocol exchanges with the cloud client: request
// parameters, log-in results, file metadata and the service's error, with the error codes the
// app tells apart. Names are the protocol's own, so the JSON readers need no mapping.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/core/json.h"

namespace kavro {

/// Error codes of the service that the app tells apart, and the client's own for failures that
/// never reached it.
namespace PlayFabErrorCode {
inline constexpr int Success = 0;
inline constexpr int ConnectionError = 2;  ///< client side: no answer, or an answer not from it
inline constexpr int AccountNotFound = 1001;
inline constexpr int InvalidEmailAddress = 1005;
inline constexpr int InvalidPassword = 1008;
inline constexpr int NotAuthenticated = 1074;
inline constexpr int InvalidSessionTicket = 1100;
inline constexpr int InvalidEmailOrPassword = 1142;
inline constexpr int APIClientRequestRateLimitExceeded = 1199;
inline constexpr int EntityTokenMissing = 1334;
inline constexpr int EntityTokenInvalid = 1335;
inline constexpr int EntityTokenExpired = 1336;
inline constexpr int EntityTokenRevoked = 1337;
inline constexpr int EntityFileOperationPending = 1350;
inline constexpr int FailedLoginAttemptRateLimitExceeded = 1356;
inline constexpr int CloudScriptError = 1099;  ///< a cloud function reported an error in its result
}  // namespace PlayFabErrorCode

/// A failed call: the service's error envelope, or one the client made up for a transport failure
/// (HttpCode 408, Error ConnectionError).
struct PlayFabError {
  int HttpCode = 0;
  std::string HttpStatus;
  int Error = 0;
  std::string ErrorName;
  std::string ErrorMessage;
  /// Field name → messages, as the service sent them (mostly on validation errors).
  std::vector<std::pair<std::string, std::vector<std::string>>> ErrorDetails;
  std::string RequestId;
  double RetryAfterSeconds = 0;

  /// The message, then one line per detail ("Password: too short, ..."), then the request id
  /// when known: the text logs and panels show.
  std::string GenerateErrorReport() const;
  /// The credentials a call carried were refused (missing, unknown, expired or revoked).
  bool IsCredentialError() const;
  /// The service refused to serve the call for now (too many requests, or too many failed
  /// log-ins); it says nothing about the account, and the same call may work later.
  bool IsThrottled() const;

  static PlayFabError Connection(std::string message);
};

struct EntityKey {
  std::string Id;
  std::string Type;

  static constexpr auto fields() {
    using engine::json::field;
    return std::tuple{field("Id", &EntityKey::Id), field("Type", &EntityKey::Type)};
  }
};

/// What a log-in returns besides the ids. The service wants all ten flags sent.
struct GetPlayerCombinedInfoRequestParams {
  bool GetUserAccountInfo = false;
  bool GetUserInventory = false;
  bool GetUserVirtualCurrency = false;
  bool GetUserData = false;
  bool GetUserReadOnlyData = false;
  bool GetCharacterInventories = false;
  bool GetCharacterList = false;
  bool GetTitleData = false;
  bool GetPlayerStatistics = false;
  bool GetPlayerProfile = false;

  static constexpr auto fields() {
    using R = GetPlayerCombinedInfoRequestParams;
    using engine::json::field;
    return std::tuple{field("GetUserAccountInfo", &R::GetUserAccountInfo),
                      field("GetUserInventory", &R::GetUserInventory),
                      field("GetUserVirtualCurrency", &R::GetUserVirtualCurrency),
                      field("GetUserData", &R::GetUserData),
                      field("GetUserReadOnlyData", &R::GetUserReadOnlyData),
                      field("GetCharacterInventories", &R::GetCharacterInventories),
                      field("GetCharacterList", &R::GetCharacterList),
                      field("GetTitleData", &R::GetTitleData),
                      field("GetPlayerStatistics", &R::GetPlayerStatistics),
                      field("GetPlayerProfile", &R::GetPlayerProfile)};
  }
};

struct EntityTokenResponse {
  std::string EntityToken;
  std::string TokenExpiration;
  EntityKey Entity;

  static constexpr auto fields() {
    using R = EntityTokenResponse;
    using engine::json::field;
    return std::tuple{field("EntityToken", &R::EntityToken),
                      field("TokenExpiration", &R::TokenExpiration), field("Entity", &R::Entity)};
  }
};

struct UserPrivateAccountInfo {
  std::string Email;
  static constexpr auto fields() {
    return std::tuple{engine::json::field("Email", &UserPrivateAccountInfo::Email)};
  }
};

struct UserAccountInfo {
  std::string PlayFabId;
  std::string Created;
  UserPrivateAccountInfo PrivateInfo;
  static constexpr auto fields() {
    using R = UserAccountInfo;
    using engine::json::field;
    return std::tuple{field("PlayFabId", &R::PlayFabId), field("Created", &R::Created),
                      field("PrivateInfo", &R::PrivateInfo)};
  }
};

struct GetPlayerCombinedInfoResultPayload {
  UserAccountInfo AccountInfo;
  static constexpr auto fields() {
    return std::tuple{
        engine::json::field("AccountInfo", &GetPlayerCombinedInfoResultPayload::AccountInfo)};
  }
};

/// The result of both log-ins (device and e-mail) and, without the info payload, of a
/// registration.
struct LoginResult {
  std::string PlayFabId;
  std::string SessionTicket;
  bool NewlyCreated = false;
  EntityTokenResponse EntityToken;
  GetPlayerCombinedInfoResultPayload InfoResultPayload;

  static constexpr auto fields() {
    using R = LoginResult;
    using engine::json::field;
    return std::tuple{field("PlayFabId", &R::PlayFabId), field("SessionTicket", &R::SessionTicket),
                      field("NewlyCreated", &R::NewlyCreated),
                      field("EntityToken", &R::EntityToken),
                      field("InfoResultPayload", &R::InfoResultPayload)};
  }
};

struct ScriptExecutionError {
  std::string Error;
  std::string Message;
  static constexpr auto fields() {
    using engine::json::field;
    return std::tuple{field("Error", &ScriptExecutionError::Error),
                      field("Message", &ScriptExecutionError::Message)};
  }
};

struct ExecuteCloudScriptResult {
  std::string FunctionName;
  int Revision = 0;
  /// What the function returned, as JSON text ("" when it returned nothing).
  std::string FunctionResult;
  std::optional<ScriptExecutionError> Error;
};

/// One cloud file of the account, as the listing gives it.
struct GetFileMetadata {
  std::string FileName;
  std::string DownloadUrl;
  std::string LastModified;
  std::int64_t Size = 0;
  std::string Checksum;

  static constexpr auto fields() {
    using R = GetFileMetadata;
    using engine::json::field;
    return std::tuple{field("FileName", &R::FileName), field("DownloadUrl", &R::DownloadUrl),
                      field("LastModified", &R::LastModified), field("Size", &R::Size),
                      field("Checksum", &R::Checksum)};
  }
};

/// An ISO-8601 UTC time ("2017-12-05T17:36:05Z", any number of fraction digits) as ticks: 100 ns
/// since 0001-01-01T00:00:00. Nothing for text of another shape or an impossible date.
std::optional<std::int64_t> ParseIsoTicks(std::string_view text);

}  // namespace kavro
