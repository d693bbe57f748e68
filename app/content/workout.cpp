// Reading workout definitions and expanding them into the training timeline; the timeline's
// navigation and time queries.
#include "app/content/workout.h"

#include <optional>
#include <utility>

#include "app/content/game_data.h"
#include "app/content/my_constants.h"
#include "engine/core/resources.h"
#include "engine/scene/runtime.h"

namespace kavro {

namespace {

// GetAnimListText2Display fills a combo row up to this many beats. Longer rows are left as they
// are, so it is a minimum and not a limit.
constexpr std::size_t kBeatsPerCombo = 8;

// A non-negative decimal number without sign, blanks or other characters; ids and round numbers
// are written this way, and anything else is a fault in the data.
std::optional<int> ParseDecimal(std::string_view text) {
  // Nine digits reach at most 999999999, below the 2147483647 a 32-bit int holds, so the loop
  // needs no overflow check. Leading zeros count as digits: "007" gives 7, but "0000000001" is
  // refused for its length.
  constexpr std::size_t kMaxDigits = 9;  // stays inside int
  if (text.empty() || text.size() > kMaxDigits) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // For "42" the value goes from 0 to 4 and then to 4 * 10 + 2 = 42.
    value = value * 10 + (c - '0');
  }
  return value;
}

// Splits at every separator; empty pieces stay (an empty combo beat is a guard beat).
std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  while (true) {
    const std::size_t at = text.find(separator);
    // When no separator is left, at is npos and substr takes the whole rest, so the last piece is
    // stored before the loop ends. "a,,b" gives "a", "" and "b". An empty text gives one empty
    // piece, so the result has at least one part.
    parts.emplace_back(text.substr(0, at));
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return parts;
}

// Each level of loading puts its own place in front of the message, so an error reads from the
// outside in, such as: workout definition "c1w2": workoutBaseList[0]: block "Warmup5": and then
// the cause.
engine::Error Prefixed(std::string_view prefix, const engine::Error& error) {
  return engine::fail(std::string(prefix) + ": " + error.message);
}

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// Positions of the combos a round plays, by round number and the workout's round count: the
// rounds introduce the combos one by one and then join them.
std::vector<std::size_t> ComboPattern(int round, int totalRounds) {
  // The table decides how many combos a definition needs: two for 3 or 4 rounds, three for 5 or 6,
  // four from 7 on. Round 5 joins {0, 1, 2} in a workout of 5 or 6 rounds but introduces combo 3
  // in a longer one. NewWorkoutLine checks the positions against the definition's list.
  switch (round) {
    case 1:
      return {0};
    case 2:
      return {1};
    case 3:
      return {0, 1};
    case 4:
      return totalRounds == 4 ? std::vector<std::size_t>{0, 1} : std::vector<std::size_t>{2};
    case 5:
      return totalRounds <= 6 ? std::vector<std::size_t>{0, 1, 2} : std::vector<std::size_t>{3};
    case 6:
      return totalRounds == 6 ? std::vector<std::size_t>{0, 1, 2} : std::vector<std::size_t>{2, 3};
    default:
      return {0, 1, 2, 3};
  }
}

// Serves warm-up and cool-down alike. Only the tempo is overwritten; round, time and type of the
// lines stay as the block gives them.
engine::Result<std::vector<WorkoutLine>> LoadBlock(std::string_view name, int bpm,
                                                   const WorkoutBase::TextLoader& load) {
  const std::string what = "block " + Quoted(name);
  auto text = load(name);
  if (!text) return Prefixed(what, text.error());
  auto block = engine::json::read<WorkoutWarmupCooldown>(*text);
  if (!block) return Prefixed(what + " is malformed", block.error());
  std::vector<WorkoutLine> lines = std::move(block->workoutWarmupCooldownList);
  // The block plays at the workout's tempo, whatever tempo it was written with.
  for (auto& line : lines) line.bpm = bpm;
  return lines;
}

// Moves the strings out of lines, so the caller must not rely on that list's contents afterwards.
void Append(std::vector<WorkoutLine>& to, std::vector<WorkoutLine>&& lines) {
  to.insert(to.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
}

}  // namespace

// --- Catalogue -----------------------------------------------------------------------------------

engine::Result<AllWorkouts> AllWorkouts::Parse(std::string_view text) {
  auto catalogue = engine::json::read<AllWorkouts>(text);
  if (!catalogue) return Prefixed("catalogue is malformed", catalogue.error());
  return catalogue;
}

engine::Result<AllWorkouts> LoadAllWorkouts(const engine::Resources& resources) {
  auto text = resources.loadText("AllWorkouts");
  if (!text) return Prefixed("catalogue \"AllWorkouts\"", text.error());
  return AllWorkouts::Parse(*text);
}

// --- Expansion -----------------------------------------------------------------------------------

WorkoutBase::TextLoader WorkoutBase::ResourcesLoader(const engine::Resources& resources) {
  // The loader keeps a reference, so the resources must outlive every copy of it.
  return [&resources](std::string_view name) { return resources.loadText(name); };
}

std::string WorkoutBase::ResourceName(const WorkoutInfo& workoutInfo) {
  // Collection "1" and workout "2" give "c1w2".
  return "c" + workoutInfo.collectionID + "w" + workoutInfo.workout;
}

std::string_view WorkoutBase::WarmupResourceName(int totalRounds) {
  // 3 and 4 rounds share Warmup4, 5 and 6 share Warmup5, and every other count, below 3 as well as
  // above 6, takes Warmup6. The number in the name is therefore not the round count.
  if (totalRounds <= 4 && totalRounds >= 3) return "Warmup4";
  if (totalRounds == 5 || totalRounds == 6) return "Warmup5";
  return "Warmup6";
}

std::string_view WorkoutBase::CooldownResourceName(int totalRounds) {
  // The ranges differ from those of the warm-up: 4 rounds use Warmup4 but Cooldown5. Counts
  // outside 3 to 7 take Cooldown7.
  switch (totalRounds) {
    case 3:
      return "Cooldown4";
    case 4:
    case 5:
      return "Cooldown5";
    case 6:
    case 7:
      return "Cooldown6";
    default:
      return "Cooldown7";
  }
}

engine::Result<Workout> WorkoutBase::LoadWorkout(const WorkoutInfo& workoutInfo,
                                                 bool duringWorkout) {
  return LoadWorkout(workoutInfo, duringWorkout,
                     ResourcesLoader(engine::Runtime::the().resources()));
}

engine::Result<Workout> WorkoutBase::LoadWorkout(const WorkoutInfo& workoutInfo, bool duringWorkout,
                                                 const TextLoader& load) {
  const std::string what = "workout definition " + Quoted(ResourceName(workoutInfo));
  auto text = load(ResourceName(workoutInfo));
  if (!text) return Prefixed(what, text.error());
  auto definition = engine::json::read<WorkoutBase>(*text);
  if (!definition) return Prefixed(what + " is malformed", definition.error());
  // The same loader serves the definition and its blocks, so a loader passed in by a test has to
  // answer the block names too.
  auto workout = Expand(*definition, workoutInfo, duringWorkout, load);
  if (!workout) return Prefixed(what, workout.error());
  return workout;
}

// Walks the definition in its own order, so warm-up, rounds and cool-down stand in the timeline
// where the definition lists them. The first error ends the expansion, and no partial workout
// comes back.
engine::Result<Workout> WorkoutBase::Expand(const WorkoutBase& definition,
                                            const WorkoutInfo& workoutInfo, bool duringWorkout,
                                            const TextLoader& load) {
  Workout workout;
  // The list is copied because the timeline outlives the definition: in LoadWorkout the definition
  // is a local that is gone after the return.
  workout.workoutComboList =
      std::make_shared<const std::vector<WorkoutCombo>>(definition.workoutComboList);
  const int totalRounds = workoutInfo.rounds;

  for (std::size_t i = 0; i < definition.workoutBaseList.size(); ++i) {
    const WorkoutLineBase& base = definition.workoutBaseList[i];
    const std::string where = "workoutBaseList[" + std::to_string(i) + "]";

    if (base.round == MyConstants::WARMUP) {
      // The skip comes before the block is read, so a warm-up that is switched off cannot fail on
      // a missing resource. The detail view ignores the setting.
      if (duringWorkout && !GameData::includeWarmup) continue;
      auto lines = NewWarmup(base.bpm, totalRounds, load);
      if (!lines) return Prefixed(where, lines.error());
      Append(workout.workoutLineList, std::move(lines).value());
      continue;
    }
    if (base.round == MyConstants::COOLDOWN) {
      if (duringWorkout && !GameData::includeCooldown) continue;
      auto lines = NewCooldown(base.bpm, totalRounds, load);
      if (!lines) return Prefixed(where, lines.error());
      Append(workout.workoutLineList, std::move(lines).value());
      continue;
    }
    // Warm-up and cool-down rows are handled above, so what is left must be a number. In a workout
    // of 5 rounds a row "6" parses and is then passed over without a look at its combos.
    const auto round = ParseDecimal(base.round);
    if (!round)
      return engine::fail(where + ": round " + Quoted(base.round) +
                          " is neither \"W\", \"C\" nor a round number");
    // A definition may be written for more rounds than the entry plays.
    if (*round > totalRounds) continue;
    auto lines = NewWorkoutLine(base, totalRounds, definition.workoutComboList, duringWorkout);
    if (!lines) return Prefixed(where, lines.error());
    Append(workout.workoutLineList, std::move(lines).value());
  }
  return workout;
}

engine::Result<std::vector<WorkoutLine>> WorkoutBase::NewWorkoutLine(
    const WorkoutLineBase& workoutLineBase, int totalRounds,
    const std::vector<WorkoutCombo>& workoutCombos, bool duringWorkout) {
  // Parsed again because this method can be called directly, without the check in Expand.
  const auto round = ParseDecimal(workoutLineBase.round);
  if (!round)
    return engine::fail("round " + Quoted(workoutLineBase.round) + " is not a round number");

  std::string combos;
  // Round 3 gives positions 0 and 1; with the ids "0" and "1" the line's combos become "0-1",
  // which GetAnimList takes apart again.
  for (std::size_t position : ComboPattern(*round, totalRounds)) {
    if (position >= workoutCombos.size())
      return engine::fail("round " + workoutLineBase.round + " of " + std::to_string(totalRounds) +
                          " needs the combo at position " + std::to_string(position) +
                          ", but the definition has " + std::to_string(workoutCombos.size()) +
                          " combos");
    const std::string& id = workoutCombos[position].id;
    // Lines name combos by id and the id is read back as a position, so it must be one.
    const auto asPosition = ParseDecimal(id);
    // An id that passes holds digits only, so it cannot contain the "-" that joins the ids.
    // Checking here makes a bad id fail while the timeline is built and not while it plays.
    if (!asPosition || static_cast<std::size_t>(*asPosition) >= workoutCombos.size())
      return engine::fail("combo id " + Quoted(id) + " at position " + std::to_string(position) +
                          " is not a position in the combo list");
    if (!combos.empty()) combos += '-';
    combos += id;
  }

  std::vector<WorkoutLine> lines;
  WorkoutLine comboLine;
  comboLine.round = workoutLineBase.round;
  comboLine.time = duringWorkout ? GameData::roundTimeSeconds : MyConstants::TIME_BOXING;
  comboLine.type = MyConstants::LINE_COMBO;
  comboLine.bpm = workoutLineBase.bpm;
  comboLine.combos = std::move(combos);
  lines.push_back(std::move(comboLine));

  // Both exercises are added or left out together, anim1 first. The loop runs over pointers, which
  // saves copying the strings into the initializer list.
  if (!duringWorkout || GameData::includeFunctional) {
    for (const std::string* anim : {&workoutLineBase.anim1, &workoutLineBase.anim2}) {
      WorkoutLine functional;
      functional.round = workoutLineBase.round;
      functional.time = MyConstants::TIME_FUNCTIONAL;
      functional.type = MyConstants::LINE_ANIM;
      functional.bpm = workoutLineBase.bpm;
      functional.combos = *anim;
      lines.push_back(std::move(functional));
    }
  }

  // A rest setting of 0 leaves the line out instead of adding one without length. The lines of a
  // round share its text and stand side by side, which GetCurrentRoundTime relies on.
  if (!duringWorkout || GameData::restTimeSeconds > 0) {
    WorkoutLine rest;
    rest.round = workoutLineBase.round;
    rest.time = duringWorkout ? GameData::restTimeSeconds : MyConstants::TIME_RECOVERY;
    rest.type = MyConstants::LINE_ANIM;
    rest.bpm = workoutLineBase.bpm;
    rest.combos = MyConstants::RECOVERY;
    lines.push_back(std::move(rest));
  }
  return lines;
}

engine::Result<std::vector<WorkoutLine>> WorkoutBase::NewWarmup(int bpm, int totalRounds) {
  return NewWarmup(bpm, totalRounds, ResourcesLoader(engine::Runtime::the().resources()));
}

engine::Result<std::vector<WorkoutLine>> WorkoutBase::NewWarmup(int bpm, int totalRounds,
                                                                const TextLoader& load) {
  return LoadBlock(WarmupResourceName(totalRounds), bpm, load);
}

engine::Result<std::vector<WorkoutLine>> WorkoutBase::NewCooldown(int bpm, int totalRounds) {
  return NewCooldown(bpm, totalRounds, ResourcesLoader(engine::Runtime::the().resources()));
}

engine::Result<std::vector<WorkoutLine>> WorkoutBase::NewCooldown(int bpm, int totalRounds,
                                                                  const TextLoader& load) {
  return LoadBlock(CooldownResourceName(totalRounds), bpm, load);
}

// --- Navigation ----------------------------------------------------------------------------------

const WorkoutLine* Workout::GetCurrentWorkoutLine() const {
  // SetCurrentWorkoutLine accepts any number, so both ends are checked, the sign first because a
  // negative int would become a huge std::size_t. The returned pointer aims into workoutLineList
  // and holds only until that vector changes.
  if (lastWorkoutLine < 0 || static_cast<std::size_t>(lastWorkoutLine) >= workoutLineList.size())
    return nullptr;
  return &workoutLineList[static_cast<std::size_t>(lastWorkoutLine)];
}

const WorkoutLine* Workout::GetNextWorkoutLine() {
  const WorkoutLine* line = GetCurrentWorkoutLine();
  if (line) ++lastWorkoutLine;
  return line;
}

const WorkoutLine* Workout::GetPreviousWorkoutLine() {
  if (lastWorkoutLine <= 0) return GetCurrentWorkoutLine();
  --lastWorkoutLine;
  return GetCurrentWorkoutLine();
}

const WorkoutLine* Workout::GetPreviousWorkoutLineWithoutMove() const {
  if (lastWorkoutLine < 2) return nullptr;
  const auto at = static_cast<std::size_t>(lastWorkoutLine - 2);
  if (at >= workoutLineList.size()) return nullptr;
  return &workoutLineList[at];
}

// --- Animations ----------------------------------------------------------------------------------

engine::Result<std::vector<std::string>> Workout::GetAnimList(const WorkoutLine& line) const {
  std::vector<std::string> anims;
  // Without this, a combo line with no combos would ask GetComboList for the id "" and fail; it
  // yields an empty list instead.
  if (line.combos.empty()) return anims;
  if (line.type == MyConstants::LINE_ANIM) {
    anims.push_back(line.combos);
    return anims;
  }
  // With combo 0 as "a,,b" and combo 1 as "c", a line "0-1" gives a, the guard name, b and c.
  for (const std::string& id : Split(line.combos, '-')) {
    auto beats = GetComboList(id);
    if (!beats) return Prefixed("line " + Quoted(line.combos), beats.error());
    for (std::string& beat : *beats)
      anims.push_back(beat.empty() ? std::string(MyConstants::ANIM_GUARD) : std::move(beat));
  }
  return anims;
}

engine::Result<std::vector<std::string>> Workout::GetAnimListText2Display(const WorkoutLine& line,
                                                                          bool isCombo) const {
  auto anims = GetAnimList(line);
  if (!anims) return anims;
  // The caller chooses the form; line.type is not consulted. Five beats gain three guards, while
  // sixteen stay sixteen.
  if (isCombo) {
    // A combo row always shows a full bar of eight beats.
    while (anims->size() < kBeatsPerCombo) anims->emplace_back(MyConstants::ANIM_GUARD);
    return anims;
  }
  std::vector<std::string> shown;
  for (std::string& anim : *anims)
    if (anim != MyConstants::ANIM_GUARD) shown.push_back(std::move(anim));
  return shown;
}

engine::Result<std::vector<std::string>> Workout::GetComboList(std::string_view combo) const {
  // A Workout without a combo list counts as having none, so every id ends in the error below and
  // the null pointer is not followed.
  const std::size_t count = workoutComboList ? workoutComboList->size() : 0;
  const auto position = ParseDecimal(combo);
  if (!position || static_cast<std::size_t>(*position) >= count)
    return engine::fail("combo id " + Quoted(combo) + " is not a position in the combo list (" +
                        std::to_string(count) + " combos)");
  return Split((*workoutComboList)[static_cast<std::size_t>(*position)].combo, ',');
}

// --- Times ---------------------------------------------------------------------------------------

float Workout::GetWorkoutTime() const {
  float total = 0;
  for (const auto& line : workoutLineList) total += static_cast<float>(line.time);
  return total;
}

float Workout::GetCurrentRoundTime() const {
  // GetNextWorkoutLine has already moved past the line being played, hence the - 1. Before the
  // first line is taken the result is 0.
  const int playing = lastWorkoutLine - 1;
  if (playing < 0 || static_cast<std::size_t>(playing) >= workoutLineList.size()) return 0;
  const std::string& round = workoutLineList[static_cast<std::size_t>(playing)].round;
  // The sum stops at the first line of another round. If a round has lines of 180, 30, 30 and 60
  // seconds and the second is playing, the result is 30 + 30 + 60 = 120, with the playing line
  // counted in full.
  float total = 0;
  for (std::size_t i = static_cast<std::size_t>(playing);
       i < workoutLineList.size() && workoutLineList[i].round == round; ++i)
    total += static_cast<float>(workoutLineList[i].time);
  return total;
}

// Counts matching lines wherever they stand, played or not. A round that is not in the timeline
// gives 0.
float Workout::GetRoundTime(std::string_view round) const {
  float total = 0;
  for (const auto& line : workoutLineList)
    if (line.round == round) total += static_cast<float>(line.time);
  return total;
}

}  // namespace kavro
