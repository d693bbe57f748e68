// The merge of a downloaded cloud copy of the users data into the local users data. Every device
// of an account writes to the one cloud copy, so a download is folded into what this device has
// instead of replacing it: profiles, training records, achievements, favourites and sceneries
// are united, profile fields come from the side changed last, and deleted profiles stay deleted.
#pragma once

#include "app/users/user_manager.h"

namespace kavro {

struct MergeOutcome {
  /// The merge altered the local data.
  bool changed = false;
  /// The cloud copy lacks something the merged data holds (a profile, record, achievement,
  /// deletion, newer fields or a larger share count): an upload brings the cloud up to date.
  bool cloudBehind = false;
};

/// Folds `cloud` into `local`. `cloud` is read by the users-file rules already (InitUserVariables
/// applied). Profiles listed as removed on either side leave `local` and their ids join
/// `local.removedIDs`; profiles that never trained nor were edited are dropped when another
/// profile has.
MergeOutcome MergeUserData(UserManager::UserData& local, const UserManager::UserData& cloud);

/// Whether `cloud` lacks anything of `merged` (see MergeOutcome::cloudBehind). Order does not
/// count: two copies with the same profiles, records and deletions in another order are equal.
bool CloudLacks(const UserManager::UserData& merged, const UserManager::UserData& cloud);

}  // namespace kavro
