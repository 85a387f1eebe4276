// SPDX-License-Identifier: MIT
// A generated test of the user's hands: a list of actions a person (and the
// desktop under them) could take on the real writer and reader windows, made
// from a seed, run against a small model of what each action must leave
// behind, and cut down to the fewest actions that still break the model.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace hands {

enum class Kind {
  Click,       // a mouse click on button a
  DoubleClick, // two clicks on button a, the second as a double click
  NestedClick, // a click on button b arrives while button a's handler waits
  Option,      // a click on option a of the file kind
  Type,        // typing value b into box a (6: the text to write)
  ReturnKey,   // Return on button a, focused
  TabKey,      // Tab from wherever the focus is
  Pause,       // the relay stopped (SIGSTOP)
  Resume,      // the relay continued (SIGCONT)
  Kill,        // the relay killed (SIGKILL)
};

struct Action {
  Kind kind;
  int a = 0;
  int b = 0;
};

/// "Click Close MM File", "Type \"64\" into txtBytesToMap", ...
std::string Describe(const Action &action);

/// count actions from the seed; the same seed gives the same list.
std::vector<Action> Generate(std::uint32_t seed, int count);

/// Runs the actions on freshly loaded windows and checks the model after each
/// step; the first broken invariant, with the step, or nullopt.
std::optional<std::string> Run(const std::vector<Action> &actions);

/// The shortest sublist of a failing list that still fails (delta
/// debugging), within a budget of runs.
std::vector<Action> Shrink(std::vector<Action> failing,
                           const std::function<bool(const std::vector<Action> &)> &fails,
                           int budget);

} // namespace hands
