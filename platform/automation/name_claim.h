// SPDX-License-Identifier: MIT
// A numbered place among the running instances of a program, held on the bus.
//
// Instances of one program that want to know how many of them run (windows
// that must not open on the same spot) each take the lowest free name of a
// numbered family (prefix + "1", "2", ...). The bus keeps the count: a name is
// free again the moment its holder's connection ends, however it ended, so a
// crashed instance leaves no gap behind for long and none is counted twice.
#pragma once

#include <QString>

namespace automation {

/// Holds one name of a numbered family for as long as it lives.
class NameClaim {
public:
  /// Takes the lowest free name prefix + n for n in 1 .. most; Index() is 0
  /// when every one is taken or there is no bus.
  NameClaim(const QString &prefix, int most);
  ~NameClaim();
  NameClaim(const NameClaim &) = delete;
  NameClaim &operator=(const NameClaim &) = delete;

  /// The number of the name held (1 for the first instance), or 0 for none.
  int Index() const { return index_; }

private:
  QString name_;
  int index_ = 0;
};

} // namespace automation
