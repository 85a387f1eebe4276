// SPDX-License-Identifier: MIT
// Where the trivial server of the relay benchmark lives on the bus.
#pragma once

namespace bench {

/// Bus name, path, interface and method of the trivial server.
inline constexpr char kEchoService[] = "org.tessel.BenchEcho";
inline constexpr char kEchoPath[] = "/Echo";
inline constexpr char kEchoInterface[] = "org.tessel.BenchEcho";
inline constexpr char kEchoMethod[] = "Take";

} // namespace bench
