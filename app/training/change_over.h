// The change-over choreography: what the training shows, says and waits for when a line begins,
// by the kind of line it is. One table, read by the training controller's change-over routine;
// the numbers and terms stand here and nowhere else.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "app/content/enums.h"
#include "app/content/workout.h"

namespace kavro {

enum class ChangeOverKind {
  WarmupOpens,      ///< the first warm-up line
  CooldownOpens,    ///< the first cool-down line
  BlockLine,        ///< any further warm-up or cool-down line
  FirstFunctional,  ///< the first exercise after a round's combos, when exercises are included
  RoundLine,        ///< any further line of a round
  RoundOpens,       ///< the combo line that opens a round
  JumpIntoRound,    ///< a round entered at an exercise or rest (a jump from the section panel)
};

/// How long the big message stays up.
enum class PanelTime {
  Message,  ///< the message time
  Gloves,   ///< the gloves time: the stored gloves time, never below the message time
};

struct ChangeOverStep {
  ChangeOverKind kind;
  /// The big title's term (upper-cased), or empty for no message. With `numbered` the round's
  /// number follows it.
  std::string_view title;
  bool numbered = false;
  /// The title is also the section title above the clock (a numbered one with "/" and the
  /// training's rounds).
  bool sectionTitle = false;
  /// The message under the title (a term), or empty.
  std::string_view message;
  PanelTime panelTime = PanelTime::Message;
  /// One of these voices, chosen at random with equal chances, `voiceDelay` seconds on.
  std::array<VOICES, 3> voices{};
  int voiceChoices = 0;
  float voiceDelay = 0;
  /// Seconds waited beyond the panel time before the line goes on (a negative value: no wait
  /// for the panel at all).
  float extraWait = -1;
  /// Gloves on or off; unchanged without a value.
  std::optional<bool> gloves;
  /// The line's exercise caption follows (it takes the gloves off and speaks a rest's voice).
  bool caption = false;
  /// The round's combo announcements follow (roundVoicesFor).
  bool roundVoices = false;
};

/// The choreography, one step per kind.
const std::span<const ChangeOverStep> changeOverChoreography();
const ChangeOverStep& changeOverStepFor(ChangeOverKind kind);

/// The kind of change-over `line` gets after `prev` (null at the start).
ChangeOverKind classifyChangeOver(const WorkoutLine& line, const WorkoutLine* prev,
                                  bool includeFunctional);

/// The voices that open a round, by its line's combos: the combo announcement at once, for the
/// first combo the stance voice 1.5 s on and a wait, then information and encouragement at 40 s
/// and 65 s, then a wait before the coach starts.
struct RoundVoices {
  std::string_view combos;
  VOICES first;
  VOICES info;
  VOICES encourage;
  bool stance = false;
};
const RoundVoices& roundVoicesFor(std::string_view combos);

constexpr float kStanceVoiceDelay = 1.5f;
constexpr float kStanceVoiceWait = 3.0f;
constexpr float kInfoVoiceDelay = 40.0f;
constexpr float kEncourageVoiceDelay = 65.0f;
/// A rest line's voice, one of two, after this long.
constexpr float kRecoveryVoiceDelay = 3.5f;

}  // namespace kavro
