// SPDX-License-Identifier: MIT
// Answers kept per question, at most a fixed number (inside the layer only).
//
// What an object says of itself is asked once and kept (description.h); a
// program that meets many objects must not keep them all, so the oldest
// answers make room for new ones.
#pragma once

#include <cstddef>
#include <deque>
#include <map>

namespace automation {

/// The last Capacity answers kept, by their question.
template <class Key, class Value, std::size_t Capacity> class KeptAnswers {
public:
  /// The kept answer to key, or null.
  const Value *Find(const Key &key) const {
    const auto it = kept_.find(key);
    return it == kept_.end() ? nullptr : &it->second;
  }
  /// Keeps value as the answer to key, dropping the oldest answer when full. An
  /// answer kept already stays: a nested call may have asked the same while
  /// this one waited.
  void Keep(const Key &key, const Value &value) {
    if (!kept_.emplace(key, value).second) {
      return;
    }
    order_.push_back(key);
    if (order_.size() > Capacity) {
      kept_.erase(order_.front());
      order_.pop_front();
    }
  }

private:
  std::map<Key, Value> kept_;
  std::deque<Key> order_;
};

} // namespace automation
