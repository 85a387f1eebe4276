# Runs inside `cmake --install`: writes the files that must name the installed
# programs by absolute path, under the prefix of this install.
function(tessel_full_dir out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

tessel_full_dir(CMAKE_INSTALL_FULL_BINDIR "${TESSEL_BINDIR}")
tessel_full_dir(datadir "${TESSEL_DATADIR}")

function(tessel_install_configured template destination)
  get_filename_component(name "${template}" NAME_WLE)
  set(target "$ENV{DESTDIR}${destination}/${name}")
  message(STATUS "Installing: ${target}")
  configure_file("${template}" "${target}" @ONLY)
endfunction()

file(GLOB service_templates "${TESSEL_PACKAGING_DIR}/dbus/*.service.in")
foreach(template IN LISTS service_templates)
  tessel_install_configured("${template}" "${datadir}/dbus-1/services")
endforeach()
file(GLOB desktop_templates "${TESSEL_PACKAGING_DIR}/desktop/*.desktop.in")
foreach(template IN LISTS desktop_templates)
  tessel_install_configured("${template}" "${datadir}/applications")
endforeach()
