// A user profile as the training needs it. The users file fills in the rest later.
#pragma once

#include <cstdint>
#include <string>

namespace kavro {

struct User {
  std::int64_t id = 0;
  std::string name;
  int avatar = 0;  ///< 0 man, any other value woman
  int stance = 0;  ///< STANCE_ORTHODOX or STANCE_SOUTHPAW
  int goal = 3;    ///< trainings per week
};

}  // namespace kavro
