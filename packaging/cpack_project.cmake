# SPDX-License-Identifier: MIT
# Read by cpack as it makes a package: a package for others names the one who
# maintains it and where the project lives (README, "Installing").
if(CPACK_PACKAGE_CONTACT MATCHES "maintainer-not-set@")
  message(WARNING "The package names no maintainer: configure with "
                  "-DTESSEL_PACKAGE_MAINTAINER=\"Name <address>\"")
endif()
if(CPACK_DEBIAN_PACKAGE_HOMEPAGE MATCHES "homepage-not-set[.]")
  message(WARNING "The package names no home page: configure with -DTESSEL_HOMEPAGE_URL=https://...")
endif()
if(CPACK_TESSEL_BUILD_TYPE STREQUAL "Debug")
  message(WARNING "The package is made of a Debug build, neither optimised nor hardened: "
                  "package a tree configured with -DCMAKE_BUILD_TYPE=Release")
endif()
