// The change-over table.
#include "app/training/change_over.h"

#include "app/content/my_constants.h"

namespace kavro {

namespace {

// Fields left out of a row take the defaults of ChangeOverStep. That matters for extraWait: unset
// it is -1 and the line goes on without waiting for the panel, while an explicit 0 waits exactly
// the panel time. Rows are found by kind, so their order is free except that the first is also the
// fallback.
constexpr ChangeOverStep kSteps[] = {
    {.kind = ChangeOverKind::WarmupOpens,
     .title = "WARM UP",
     .sectionTitle = true,
     .voices = {VOICES::WARMUP_0, VOICES::WARMUP_1, VOICES::WARMUP_2},
     .voiceChoices = 3,
     .voiceDelay = 3.5f,
     .extraWait = 1.0f,
     .gloves = false,
     .caption = true},
    {.kind = ChangeOverKind::CooldownOpens,
     .title = "COOL DOWN",
     .sectionTitle = true,
     .voices = {VOICES::COOLDOWN_0},
     .voiceChoices = 1,
     .voiceDelay = 3.0f,
     .extraWait = 5.0f,
     .gloves = false,
     .caption = true},
    {.kind = ChangeOverKind::BlockLine, .gloves = false, .caption = true},
    {.kind = ChangeOverKind::FirstFunctional,
     .title = "FUNCTIONAL_EXERCISES",
     .message = "FUNCTIONAL_EXERCISES_MESSAGE",
     .panelTime = PanelTime::Gloves,
     .extraWait = 0,
     .caption = true},
    {.kind = ChangeOverKind::RoundLine, .caption = true},
    {.kind = ChangeOverKind::RoundOpens,
     .title = "Round",
     .numbered = true,
     .sectionTitle = true,
     .message = "PUT_ON_GLOVES",
     .panelTime = PanelTime::Gloves,
     .extraWait = 0,
     .gloves = true,
     .roundVoices = true},
    // The line is an exercise or a rest, not the round's combos: its caption rather than the
    // gloves message and the combo announcements.
    {.kind = ChangeOverKind::JumpIntoRound, .caption = true},
};

// The combos text must match a key exactly: "0-1" finds its row, while "1-0" or "0-2" gets
// kOtherCombos. Only "0" asks for the stance voice.
constexpr RoundVoices kRoundVoices[] = {
    {"0", VOICES::COMBO_1, VOICES::INFO_0, VOICES::ENCOURAGE_0, true},
    {"1", VOICES::COMBO_2, VOICES::INFO_1, VOICES::ENCOURAGE_1},
    {"2", VOICES::COMBO_3, VOICES::INFO_2, VOICES::ENCOURAGE_2},
    {"3", VOICES::COMBO_4, VOICES::INFO_0, VOICES::ENCOURAGE_0},
    {"0-1", VOICES::COMBO_1_2, VOICES::INFO_1, VOICES::ENCOURAGE_1},
    {"2-3", VOICES::COMBO_3_4, VOICES::INFO_2, VOICES::ENCOURAGE_2},
};
constexpr RoundVoices kOtherCombos{"", VOICES::COMBO_ALL, VOICES::INFO_0, VOICES::ENCOURAGE_0};

}  // namespace

// The span views a constant table, so it stays valid for the whole run.
const std::span<const ChangeOverStep> changeOverChoreography() {
  return kSteps;
}

const ChangeOverStep& changeOverStepFor(ChangeOverKind kind) {
  for (const auto& step : kSteps)
    if (step.kind == kind) return step;
  return kSteps[0];  // every kind has its row; the table's own test says so
}

// Warm-up and cool-down are decided by the round alone, before the line's type is looked at. For
// example, a combo line with no predecessor gives RoundOpens, and a rest in the same position
// gives JumpIntoRound.
ChangeOverKind classifyChangeOver(const WorkoutLine& line, const WorkoutLine* prev,
                                  bool includeFunctional) {
  // A null prev counts as a new section.
  const bool newSection = !prev || prev->round != line.round;
  if (line.round == MyConstants::WARMUP)
    return newSection ? ChangeOverKind::WarmupOpens : ChangeOverKind::BlockLine;
  if (line.round == MyConstants::COOLDOWN)
    return newSection ? ChangeOverKind::CooldownOpens : ChangeOverKind::BlockLine;
  const bool combo = line.type == MyConstants::LINE_COMBO;
  // Returning here for each new section guarantees that prev is not null below.
  if (newSection) return combo ? ChangeOverKind::RoundOpens : ChangeOverKind::JumpIntoRound;
  // Only the line directly after a combo line qualifies; with includeFunctional off it becomes a
  // plain RoundLine, without title or panel wait.
  if (prev->type == MyConstants::LINE_COMBO && includeFunctional)
    return ChangeOverKind::FirstFunctional;
  return ChangeOverKind::RoundLine;
}

// Returns a reference to a constant row, so callers may keep it; an empty text also ends at
// kOtherCombos.
const RoundVoices& roundVoicesFor(std::string_view combos) {
  for (const auto& row : kRoundVoices)
    if (row.combos == combos) return row;
  return kOtherCombos;
}

}  // namespace kavro
