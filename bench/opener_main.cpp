// SPDX-License-Identifier: MIT
// tessel_bench_opener: reads "<kind> <name>" lines on standard input, opens and
// maps each name once and answers '+' (done) or '-' (failed); ends when its
// input ends.
#include "bench/mapping_cycle.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

int main() {
  std::string kindName;
  std::string name;
  while (std::cin >> kindName >> name) {
    bench::MappingKind kind;
    const bool ok = bench::KindFromName(kindName, kind) && bench::OpenCycle(kind, name);
    const char reply = ok ? '+' : '-';
    if (::write(STDOUT_FILENO, &reply, 1) != 1) {
      return 1;
    }
  }
  return 0;
}
