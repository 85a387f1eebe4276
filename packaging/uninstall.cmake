# SPDX-License-Identifier: MIT
# The uninstall target: removes every file that the last `cmake --install` from
# this build tree wrote, as its install manifest lists them. The manifest names
# them without DESTDIR: give the same DESTDIR as that install. Then the folders
# that install created (note_new_folders.cmake) go too, once empty; every other
# folder stays, as it may hold other programs' files.
if(NOT EXISTS "${TESSEL_MANIFEST}")
  message(FATAL_ERROR "Nothing to uninstall: ${TESSEL_MANIFEST} does not exist (install first).")
endif()
file(STRINGS "${TESSEL_MANIFEST}" tessel_installed)
foreach(tessel_entry IN LISTS tessel_installed)
  set(tessel_file "$ENV{DESTDIR}${tessel_entry}")
  if(EXISTS "${tessel_file}" OR IS_SYMLINK "${tessel_file}")
    message(STATUS "Removing: ${tessel_file}")
    file(REMOVE "${tessel_file}")
    if(EXISTS "${tessel_file}" OR IS_SYMLINK "${tessel_file}")
      message(FATAL_ERROR "Could not remove ${tessel_file}")
    endif()
  else()
    message(STATUS "Already gone: ${tessel_file}")
  endif()
endforeach()

if(DEFINED TESSEL_NEW_FOLDERS AND EXISTS "${TESSEL_NEW_FOLDERS}")
  file(STRINGS "${TESSEL_NEW_FOLDERS}" tessel_folders)
  list(REVERSE tessel_folders)
  foreach(tessel_folder IN LISTS tessel_folders)
    if(IS_DIRECTORY "${tessel_folder}")
      file(GLOB tessel_contents LIST_DIRECTORIES true "${tessel_folder}/*" "${tessel_folder}/.*")
      if(tessel_contents)
        message(STATUS "Keeping (not empty): ${tessel_folder}")
      else()
        message(STATUS "Removing: ${tessel_folder}/")
        file(REMOVE_RECURSE "${tessel_folder}")
      endif()
    endif()
  endforeach()
  file(REMOVE "${TESSEL_NEW_FOLDERS}")
endif()
