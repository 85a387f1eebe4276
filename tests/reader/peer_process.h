// SPDX-License-Identifier: MIT
// A peer process of the reader tests (tessel_test_peer), driven line by line.
// Waiting for an answer runs this process's event loop, so the relay's calls
// into the window under test are served meanwhile.
#pragma once

#include "tests/support/peer_client.h"
#include "tests/support/wire_hex.h"

namespace reader_test {

using test_support::FromHex;
using test_support::ToHex;

class PeerProcess : public test_support::PeerClient {
public:
  /// Starts tessel_test_peer in the given mode ("writer" or "reader"); it is
  /// asked to quit when the test lets it go.
  explicit PeerProcess(const QString &mode) : PeerClient(mode, Ending::Quit) {}

  static constexpr int kDeadlineMs = 20000;
};

} // namespace reader_test
