# SPDX-License-Identifier: MIT
# Runs inside `cmake --install`: writes the files that must name the installed
# programs by absolute path, under the prefix of this install. It runs at the
# install script's own scope (no function around file(INSTALL)), so that each
# file lands in the install manifest and `uninstall` removes it again.
if(IS_ABSOLUTE "${TESSEL_BINDIR}")
  set(CMAKE_INSTALL_FULL_BINDIR "${TESSEL_BINDIR}")
else()
  set(CMAKE_INSTALL_FULL_BINDIR "${CMAKE_INSTALL_PREFIX}/${TESSEL_BINDIR}")
endif()
if(IS_ABSOLUTE "${TESSEL_DATADIR}")
  set(tessel_datadir "${TESSEL_DATADIR}")
else()
  set(tessel_datadir "${CMAKE_INSTALL_PREFIX}/${TESSEL_DATADIR}")
endif()

foreach(tessel_kind dbus desktop)
  if(tessel_kind STREQUAL "dbus")
    file(GLOB tessel_templates "${TESSEL_PACKAGING_DIR}/dbus/*.service.in")
    set(tessel_destination "${tessel_datadir}/dbus-1/services")
  else()
    file(GLOB tessel_templates "${TESSEL_PACKAGING_DIR}/desktop/*.desktop.in")
    set(tessel_destination "${tessel_datadir}/applications")
  endif()
  foreach(tessel_template IN LISTS tessel_templates)
    get_filename_component(tessel_name "${tessel_template}" NAME_WLE)
    configure_file("${tessel_template}" "${TESSEL_STAGING_DIR}/${tessel_kind}/${tessel_name}" @ONLY)
    file(INSTALL DESTINATION "${tessel_destination}" TYPE FILE
         FILES "${TESSEL_STAGING_DIR}/${tessel_kind}/${tessel_name}")
  endforeach()
endforeach()
