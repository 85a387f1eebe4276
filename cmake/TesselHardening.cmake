# SPDX-License-Identifier: MIT
# The hardening a distribution builds its packages with (what Debian's
# dpkg-buildflags gives with hardening=+all), for the optimised builds: Release,
# RelWithDebInfo and MinSizeRel, and so for cpack. Debug builds stay plain
# (_FORTIFY_SOURCE needs optimisation), and so do the sanitizer builds, whose
# run-time checks replace the fortified functions. Flags a packager passes in
# CXXFLAGS or LDFLAGS come on top of these.
option(TESSEL_HARDENING "Build the optimised configurations with the distributions' hardening flags" ON)
if(TESSEL_HARDENING AND NOT TESSEL_SANITIZE)
  set(tessel_optimised $<NOT:$<CONFIG:Debug>>)
  # A compiler or packager that already fortifies keeps its own level.
  if(NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
    add_compile_definitions($<${tessel_optimised}:_FORTIFY_SOURCE=2>)
  endif()
  add_compile_options($<${tessel_optimised}:-fstack-protector-strong>
                      $<${tessel_optimised}:-Wformat> $<${tessel_optimised}:-Werror=format-security>)
  add_link_options($<${tessel_optimised}:LINKER:-z,relro> $<${tessel_optimised}:LINKER:-z,now>)
endif()
