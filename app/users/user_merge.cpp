// The cloud merge of the users data: deletions first, then profile by profile the later change
// wins the fields while records, achievements, favourites and sceneries of both sides are kept.
#include "app/users/user_merge.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace kavro {

namespace {

using IdSet = std::unordered_set<std::int64_t>;

template <class T>
bool Contains(const std::vector<T>& list, const T& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Appends what `other` has and `winner` lacks; true when anything was added.
bool UniteRecords(User& winner, const User& other) {
  bool changed = false;
  IdSet ids;
  ids.reserve(winner.stats.size() + other.stats.size());
  for (const Stats& s : winner.stats) ids.insert(s.id);
  for (const Stats& s : other.stats) {
    if (!ids.insert(s.id).second) continue;
    winner.stats.push_back(s);
    changed = true;
  }
  for (const AchievementStat& a : other.achievements) {
    if (winner.ContainsAchievement(a.id)) continue;
    winner.achievements.push_back(a);
    changed = true;
  }
  for (const std::string& w : other.favoriteWorkouts) {
    if (Contains(winner.favoriteWorkouts, w)) continue;
    winner.favoriteWorkouts.push_back(w);
    changed = true;
  }
  for (const std::string& m : other.mapsVisited) {
    if (m.empty() || Contains(winner.mapsVisited, m)) continue;
    winner.AddMapVisited(m);
    changed = true;
  }
  if (winner.timesShared < other.timesShared) {
    winner.timesShared = other.timesShared;
    changed = true;
  }
  // "Just created" means neither device trained nor edited the profile. Once either has, the
  // profile must not be dropped as a blank one, or the other side's records would go with it.
  if (winner.justCreated && !other.justCreated) {
    winner.justCreated = false;
    changed = true;
  }
  return changed;
}

// A profile nobody trained with or edited; nothing of the user's is lost when it goes.
bool IsBlank(const User& u) {
  return u.justCreated && u.stats.empty() && u.achievements.empty() && u.timesShared == 0 &&
         u.favoriteWorkouts.empty();
}

}  // namespace

MergeOutcome MergeUserData(UserManager::UserData& local, const UserManager::UserData& cloud) {
  MergeOutcome out;

  // Deletions from anywhere are final.
  IdSet removed(local.removedIDs.begin(), local.removedIDs.end());
  for (std::int64_t id : cloud.removedIDs) {
    if (!removed.insert(id).second) continue;
    local.removedIDs.push_back(id);
    out.changed = true;
  }
  auto& users = local.allUsers;
  for (std::size_t i = users.size(); i-- > 0;) {
    if (!removed.count(users[i].id)) continue;
    users.erase(users.begin() + static_cast<std::ptrdiff_t>(i));
    out.changed = true;
  }

  for (const User& c : cloud.allUsers) {
    if (removed.count(c.id)) continue;
    auto it = std::find_if(users.begin(), users.end(), [&](const User& u) { return u.id == c.id; });
    if (it == users.end()) {
      users.push_back(c);
      out.changed = true;
      continue;
    }
    if (c.timestamp > it->timestamp) {
      // The cloud's fields win; what only this device had is added back to them.
      User mine = std::move(*it);
      *it = c;
      UniteRecords(*it, mine);
      out.changed = true;
    } else if (UniteRecords(*it, c)) {
      out.changed = true;
    }
  }

  const bool anyKept =
      std::any_of(users.begin(), users.end(), [](const User& u) { return !u.justCreated; });
  if (anyKept) {
    for (std::size_t i = users.size(); i-- > 0;) {
      if (!IsBlank(users[i])) continue;
      users.erase(users.begin() + static_cast<std::ptrdiff_t>(i));
      out.changed = true;
    }
  }

  out.cloudBehind = CloudLacks(local, cloud);
  return out;
}

bool CloudLacks(const UserManager::UserData& merged, const UserManager::UserData& cloud) {
  const IdSet cloudRemoved(cloud.removedIDs.begin(), cloud.removedIDs.end());
  for (std::int64_t id : merged.removedIDs)
    if (!cloudRemoved.count(id)) return true;

  std::unordered_map<std::int64_t, const User*> inCloud;
  inCloud.reserve(cloud.allUsers.size());
  for (const User& c : cloud.allUsers) inCloud.emplace(c.id, &c);

  IdSet mergedIds;
  for (const User& m : merged.allUsers) {
    mergedIds.insert(m.id);
    auto found = inCloud.find(m.id);
    if (found == inCloud.end()) return true;
    const User& c = *found->second;
    if (m.timestamp > c.timestamp || (c.justCreated && !m.justCreated) ||
        m.timesShared > c.timesShared)
      return true;
    IdSet records;
    records.reserve(c.stats.size());
    for (const Stats& s : c.stats) records.insert(s.id);
    for (const Stats& s : m.stats)
      if (!records.count(s.id)) return true;
    for (const AchievementStat& a : m.achievements)
      if (!c.ContainsAchievement(a.id)) return true;
    for (const std::string& w : m.favoriteWorkouts)
      if (!Contains(c.favoriteWorkouts, w)) return true;
    for (const std::string& s : m.mapsVisited)
      if (!Contains(c.mapsVisited, s)) return true;
  }
  // A profile the cloud still holds but this side dropped (deleted, or blank).
  for (const User& c : cloud.allUsers)
    if (!mergedIds.count(c.id)) return true;
  return false;
}

}  // namespace kavro
