// SPDX-License-Identifier: MIT
// The seeded random walk over both windows (walk.h). ./test runs one fixed
// seed; tests/hands/run-walk runs longer walks from random seeds
// (TESSEL_WALK_SEED and TESSEL_WALK_STEPS choose them). A failing walk names
// its seed and the shortest list of actions that still fails.
#include "walk.h"

#include <QtGlobal>
#include <gtest/gtest.h>
#include <sstream>

namespace {

constexpr std::uint32_t kFixedSeed = 20270102;
constexpr int kFixedSteps = 300;
// Runs that the shrinking may spend on finding the shortest failing list.
constexpr int kShrinkBudget = 60;

TEST(HandsWalk, TheWindowsHoldUnderARandomWalkOfTheUsersHands) {
  bool seeded = false;
  const auto seed =
      static_cast<std::uint32_t>(qEnvironmentVariableIntValue("TESSEL_WALK_SEED", &seeded));
  bool counted = false;
  const int steps = qEnvironmentVariableIntValue("TESSEL_WALK_STEPS", &counted);
  const std::uint32_t used = seeded ? seed : kFixedSeed;
  const std::vector<hands::Action> actions = hands::Generate(used, counted ? steps : kFixedSteps);
  const std::optional<std::string> failure = hands::Run(actions);
  if (!failure) {
    return;
  }
  const std::vector<hands::Action> shortest = hands::Shrink(
      actions, [](const std::vector<hands::Action> &some) { return hands::Run(some).has_value(); },
      kShrinkBudget);
  std::ostringstream list;
  for (const hands::Action &action : shortest) {
    list << "  " << hands::Describe(action) << '\n';
  }
  const std::optional<std::string> shortFailure = hands::Run(shortest);
  ADD_FAILURE() << "seed " << used << ": " << *failure << "\nshortest failing list ("
                << shortest.size() << " actions"
                << (shortFailure ? ", " + *shortFailure : std::string(", passed when run again"))
                << "):\n"
                << list.str();
}

} // namespace
