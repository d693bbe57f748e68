// The system's fixed names and numbers in one place: file names, preference keys, bundle and
// scene names, timeline codes, standard times, palettes and timings, plus small formatting and
// device helpers that many panels share.
//
// Helpers without inputs read the screen, device, preferences or interface language through
// engine::Runtime::the(); each has an overload taking those inputs, which is what tests use.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "app/content/enums.h"

namespace engine {
class Localization;
}

namespace kavro {

/// What the app needs to know of a culture: week start and formats.
struct Culture {
  std::string name;                 ///< specific culture, "es-ES"; "" for the invariant culture
  std::string twoLetterLanguage;    ///< "es"
  std::string englishLanguageName;  ///< "Spanish"
  int firstDayOfWeek = 0;           ///< Sunday = 0 … Saturday = 6

  friend bool operator==(const Culture&, const Culture&) = default;
};

/// Inputs of the help and feedback mail link.
struct HelpFeedbackInfo {
  std::string emailHeader;  ///< translation of "EMAIL_HEADER"
  std::string deviceModel;
  std::string operatingSystem;
  std::string language;  ///< current interface language name
  std::string playerId;  ///< backend player id; empty when not signed in
  std::string supportEmail;
  std::string appVersion;
};

class MyConstants {
 public:
  // --- Files and built-in resources ------------------------------------------------------------
  static constexpr std::string_view USERS_FILE_NAME = "Kavro-users.json";
  static constexpr std::string_view USERS_FILE_NAME_CLOUD = "Kavro-users-cloud.json";
  static constexpr std::string_view SCREENSHOT_SHARE_NAME = "Kavro_Screenshot.png";
  static constexpr std::string_view ACHIEVEMENTS_JSON_NAME = "Achievements";
  static constexpr std::string_view RESOURCES_ANIM_ICONS = "AnimIcons/";

  // --- Preference keys: stored under their own name ---------------------------------------------
  static constexpr std::string_view PP_CURRENT_USER_ID = "PP_CURRENT_USER_ID";
  static constexpr std::string_view PP_MUSIC_ON = "PP_MUSIC_ON";
  static constexpr std::string_view PP_SOUNDS_ON = "PP_SOUNDS_ON";
  static constexpr std::string_view PP_VOICES_ON = "PP_VOICES_ON";
  /// Lives in the tamper-resistant store, unlike every other key.
  static constexpr std::string_view PP_AWS_DOWNLOADED_BUNDLES = "PP_AWS_DOWNLOADED_BUNDLES";
  static constexpr char PP_AWS_DOWNLOADED_BUNDLES_SEPARATOR = '/';
  static constexpr std::string_view PP_COMPLETED_TRAININGS = "PP_COMPLETED_TRAININGS";
  static constexpr std::string_view PP_PANEL_SELECTED = "PP_PANEL_SELECTED";
  static constexpr std::string_view PP_REVIEW_ASKED_NR = "PP_REVIEW_ASKED_NR";
  static constexpr std::string_view PP_BOXING_NUMBERING_ON = "PP_BOXING_NUMBERING_ON";
  static constexpr std::string_view PP_REDUCE_GRAPHICS_ON = "PP_REDUCE_GRAPHICS_ON";
  static constexpr std::string_view PP_ASK_TO_FOLLOW = "PP_ASK_TO_FOLLOW";
  static constexpr std::string_view PP_INSTAGRAM_FOLLOW_ASKED = "PP_INSTAGRAM_FOLLOW_ASKED";
  static constexpr std::string_view PP_HAS_EMAIL = "PP_HAS_EMAIL";
  static constexpr std::string_view PP_CLOUD_LAST_MODIFIED_USERS_FILE =
      "PP_CLOUD_LAST_MODIFIED_USERS_FILE";
  /// A prefix: the key of a user's photo time is this followed by the decimal user id.
  static constexpr std::string_view PP_CLOUD_LAST_MODIFIED_PHOTO = "PP_CLOUD_LAST_MODIFIED_PHOTO_";
  static constexpr std::string_view PP_DISCLAIMER_ACCEPTED = "PP_DISCLAIMER_ACCEPTED";
  static constexpr std::string_view PP_PLAYFAB_ID = "PP_PLAYFAB_ID";
  static constexpr std::string_view PP_FIRST_APP_OPEN = "PP_FIRST_APP_OPEN";
  static constexpr std::string_view PP_CAMERA_VIEW = "PP_CAMERA_VIEW";
  static constexpr std::string_view PP_SCENERY_SELECTED = "PP_SCENERY_SELECTED";
  static constexpr std::string_view PP_ACHIEVEMENT_FIRST_CHECK = "PP_ACHIEVEMENT_FIRST_CHECK";
  static constexpr std::string_view PP_GUEST_MODE = "PP_GUEST_MODE";
  static constexpr std::string_view PP_REMOVE_GLOVES_TIME = "PP_REMOVE_GLOVES_TIME";
  static constexpr std::string_view PP_GO_TO_LOGIN = "PP_GO_TO_LOGIN";
  static constexpr std::string_view PP_NOTIFICATIONS_AUTH_GRANTED = "PP_NOTIFICATIONS_AUTH_GRANTED";
  static constexpr std::string_view PP_APP_OPEN_NO_EMAIL = "PP_APP_OPEN_NO_EMAIL";
  static constexpr std::string_view PP_WORKOUT_INCLUDE_WARMUP = "PP_WORKOUT_INCLUDE_WARMUP";
  static constexpr std::string_view PP_WORKOUT_INCLUDE_FUNCTIONAL = "PP_WORKOUT_INCLUDE_FUNCTIONAL";
  static constexpr std::string_view PP_WORKOUT_INCLUDE_COOLDOWN = "PP_WORKOUT_INCLUDE_COOLDOWN";
  static constexpr std::string_view PP_WORKOUT_ROUND_TIME_SECONDS = "PP_WORKOUT_ROUND_TIME_SECONDS";
  static constexpr std::string_view PP_WORKOUT_REST_TIME_SECONDS = "PP_WORKOUT_REST_TIME_SECONDS";
  /// 1 (the default): the training shows what the instructor says and the spoken movement names.
  static constexpr std::string_view PP_CAPTIONS_ON = "PP_CAPTIONS_ON";

  /// The photo-time key of one user.
  static std::string CloudLastModifiedPhotoKey(std::int64_t userId);
  /// 1 while this device's users data has changes the cloud has not taken yet (an upload that
  /// was refused or failed); the next listing sends them.
  static constexpr std::string_view PP_CLOUD_USERS_FILE_PENDING = "PP_CLOUD_USERS_FILE_PENDING";

  // --- Content bundles, scenes and panels -------------------------------------------------------
  static constexpr std::string_view ASSET_BUNDLE_VOICES_ENGLISH = "voices_english";
  static constexpr std::string_view ASSET_BUNDLE_VOICES_SPANISH = "voices_spanish";
  static constexpr std::string_view ASSET_BUNDLE_VOICES_GERMAN = "voices_german";
  static constexpr std::string_view ASSET_BUNDLE_VOICES_ITALIAN = "voices_italian";
  static constexpr std::string_view ASSET_BUNDLE_VOICES_FRENCH = "voices_french";
  static constexpr std::string_view ASSET_BUNDLE_VOICES_PORTUGUESE = "voices_portuguese";

  /// Music bundle per style; NONE has none.
  static inline const std::map<MusicType, std::string_view> MUSIC_TYPE_ASSET_BUNDLE_ID = {
      {MusicType::EDM, "music_edm"},
      {MusicType::POP, "music_pop"},
      {MusicType::ROCK, "music_rock"}};
  /// Version per music bundle; "music_edm" deliberately has no entry.
  static inline const std::map<std::string_view, unsigned, std::less<>>
      MUSIC_TYPE_ASSET_BUNDLE_VERSIONS = {{"music_pop", 1u}, {"music_rock", 1u}};

  static constexpr std::string_view SCENE_START = "00_Start";
  static constexpr std::string_view SCENE_BOXING_GYM = "99_BoxingGym";
  static constexpr std::string_view SCENE_BEACH = "99_Beach";
  /// Scenery scene names; the index is the scenery number.
  static constexpr std::array<std::string_view, 2> SCENERIES_SCENES_IDS = {SCENE_BOXING_GYM,
                                                                           SCENE_BEACH};
  static constexpr int MAX_SCENERY = static_cast<int>(SCENERIES_SCENES_IDS.size());
  static constexpr std::string_view BUNDLE_PLATFORM = "android";

  static constexpr int PANEL_HOME = 0;
  static constexpr int PANEL_STATS = 1;
  static constexpr int PANEL_SHARE = 2;
  static constexpr int PANEL_ACHIEVEMENTS = 3;

  // --- Backend names ----------------------------------------------------------------------------
  static constexpr std::string_view PLAYFAB_PLAYER_TAG_DELETE_ACCOUNT = "DeleteAccount";
  static constexpr std::string_view PLAYFAB_PLAYER_TAG_RECEIVE_EMAILS_YES = "ReceiveEmailsYes";

  // --- User data --------------------------------------------------------------------------------
  static constexpr int GENDER_MALE = 0;
  static constexpr int GENDER_FEMALE = 1;
  static constexpr int STANCE_ORTHODOX = 0;
  static constexpr int STANCE_SOUTHPAW = 1;
  static constexpr std::string_view UNITS_KG = "Kg";
  static constexpr int MAX_KG = 180;
  static constexpr std::string_view UNITS_POUNDS = "lbs";
  static constexpr int MAX_POUNDS = 397;
  static constexpr float UNITS_KG_TO_POUNDS_FACTOR = 0.453592f;  ///< kilograms per pound
  static constexpr int MAX_USERS = 5;

  // --- Timeline codes and standard times --------------------------------------------------------
  static constexpr std::string_view WARMUP = "W";      ///< `round` of warm-up lines
  static constexpr std::string_view COOLDOWN = "C";    ///< `round` of cool-down lines
  static constexpr std::string_view RECOVERY = "R";    ///< `combos` of a rest line
  static constexpr std::string_view LINE_ANIM = "A";   ///< `type`: one named animation
  static constexpr std::string_view LINE_COMBO = "C";  ///< `type`: punch combos
  static constexpr int TIME_BOXING = 120;
  static constexpr int TIME_FUNCTIONAL = 40;
  static constexpr int TIME_RECOVERY = 40;

  // --- Animation names --------------------------------------------------------------------------
  static constexpr std::string_view ANIM_GUARD = "GUARD";
  static constexpr std::string_view ANIM_TYPE_PUNCHES = "Punches";
  static constexpr std::string_view ANIM_TYPE_KICKS = "Kicks";
  static constexpr std::string_view ANIM_TYPE_DODGES = "Dodges";
  static constexpr std::string_view ANIM_TYPE_MOVES = "Moves";
  static constexpr std::string_view ANIM_TYPE_FITNESS = "Fitness";
  static constexpr std::string_view ANIM_TYPE_WARMUP = "Warmup";
  static constexpr std::string_view ANIM_TYPE_STRETCH = "Stretch";
  static constexpr std::string_view ANIM_PARAM_MIRROR = "Mirror";
  static constexpr std::string_view ANIM_PARAM_MIRROR_SWITCH = "MirrorSwitch";

  // --- Palettes ("#RRGGBB") ---------------------------------------------------------------------
  static constexpr std::array<std::string_view, 7> skinColors = {
      "#D4A87F", "#B9937E", "#7C6253", "#5B453B", "#533724", "#461A00", "#2D1002"};
  static constexpr std::array<std::string_view, 15> colors = {
      "#911F40", "#8E1560", "#701B93", "#16468C", "#2A6582", "#207E7A", "#0D805B", "#098527",
      "#769308", "#BCA30C", "#A46E14", "#AE4B20", "#960F0F", "#828282", "#050505"};

  // --- Timings ----------------------------------------------------------------------------------
  static constexpr float MESSAGE_PANEL_TIME = 4.0f;
  static constexpr float MIN_COMBO_SLIDER = 0.05f;
  static constexpr float LOAD_VOICE_TIME = 2.5f;

  // --- Crash-report keys ------------------------------------------------------------------------
  static constexpr std::string_view CRASHMANAGER_USER_ID = "user_id";
  static constexpr std::string_view CRASHMANAGER_PREVIOUS_PANEL_KEY = "previous_panel";
  static constexpr std::string_view CRASHMANAGER_CURRENT_PANEL_KEY = "current_panel";

  // --- Helpers ----------------------------------------------------------------------------------

  /// True when the whole text is exactly one bare mail address (RFC 5322 bare address: dot-atom or
  /// quoted local part, dot-atom or domain-literal domain). Display names, comments, blanks
  /// around it or anything else give false.
  static bool IsValidEmail(std::string_view email);

  static bool IsPortrait();
  static bool IsPortrait(int width, int height) { return width < height; }

  /// Translation of "Month1" … "Month11" for 1 … 11, of "Month12" for every other index.
  static std::string GetMonthName(int index);
  static std::string GetMonthName(int index, const engine::Localization& localization);

  /// Clock text of `time` seconds, rounded to whole seconds (halves to even); negative counts
  /// as 0. Forms: "01:02:05", "01h 02m 05s", "01:02", "01h 02m" (minutes cut without seconds).
  static std::string Time2String(float time, bool showSeconds, bool shortFormat);

  /// The "mailto:" link of the help and feedback mail.
  static std::string GetHelpFeedbackURL();
  static std::string GetHelpFeedbackURL(const HelpFeedbackInfo& info);
  /// UTF-8 percent-encoding as used in mail links: [A-Za-z0-9-_.~] kept, a space becomes "+",
  /// every other byte %XX.
  static std::string EscapeURL(std::string_view text);

  /// Minutes of a standard workout of `rounds` rounds (3 … 8); 0 for any other count.
  static int GetWorkoutTime(int rounds);
  /// The MusicType value when 1 … 3, else NONE (0).
  static int GetMusic(int music);
  /// Punch number of a punch name ("JAB" → "1", "CROSS_BODY" → "2b"); other names unchanged.
  static std::string GetBoxingNumber(std::string_view name);

  /// Position of a day in a week starting on `firstDayOfWeek` (days Sunday = 0 … Saturday = 6).
  static int GetToggleIndexFromDayOfWeek(int dayOfWeek, int firstDayOfWeek);
  /// Midnight of the first day of the week holding `date` (date-time ticks).
  static std::int64_t GetStartOfWeek(std::int64_t date, int firstDayOfWeek);

  /// The specific culture of the device's system language; the invariant culture (name "",
  /// English, weeks from Sunday) when no culture's English name matches.
  static Culture GetSystemCultureInfo();
  static Culture GetSystemCultureInfo(std::string_view systemLanguage);

  static DEVICE GetDeviceType();
  static DEVICE GetDeviceType(int width, int height, float dpi);
  static float DeviceDiagonalSizeInInches();
  static float DeviceDiagonalSizeInInches(int width, int height, float dpi);

  /// Voice bundle of the current interface language; English for languages without voices.
  static std::string_view GetBundleVoice();
  static std::string_view GetBundleVoice(std::string_view language);
};

}  // namespace kavro
