# SPDX-License-Identifier: MIT
# Each library's own include root.
#
# Sources include every header by its path in the tree ("engine/system_calls.h"),
# but a target does not see the whole tree: each library gets an include root
# of its own in the build tree that holds only the headers it offers (links to
# them, at their paths), and its own sources see every header of their folder
# through a second root. A unit that includes a header of a library it does not
# link, or an internal header of one it does, fails to compile.
#
# tessel_include_root(<target> [HEADERS <header>...] [INTERNAL <header>...])
# The target offers the HEADERS named (relative to the current folder), or, when
# none are named, every header directly in the folder except the INTERNAL ones;
# headers in subfolders (a layer's detail/) are never offered. An executable
# offers none. So a header added to a folder is offered unless it is named
# internal, or unless the folder's libraries name what they offer.
get_filename_component(TESSEL_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

function(tessel_include_root target)
  cmake_parse_arguments(ARG "" "" "HEADERS;INTERNAL" ${ARGN})
  set(folder ${CMAKE_CURRENT_SOURCE_DIR})
  file(RELATIVE_PATH unit ${TESSEL_SOURCE_ROOT} ${folder})
  get_target_property(type ${target} TYPE)

  set(own)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    file(GLOB_RECURSE own CONFIGURE_DEPENDS RELATIVE ${folder} ${folder}/*.h)
  endif()
  if(type STREQUAL "EXECUTABLE")
    set(offered)
  elseif("HEADERS" IN_LIST ARGN)
    set(offered ${ARG_HEADERS})
  else()
    file(GLOB offered CONFIGURE_DEPENDS RELATIVE ${folder} ${folder}/*.h)
    if(ARG_INTERNAL)
      list(REMOVE_ITEM offered ${ARG_INTERNAL})
    endif()
  endif()

  set(public_root ${CMAKE_BINARY_DIR}/include/${target})
  set(own_root ${CMAKE_BINARY_DIR}/include/${target}.own)
  # Made afresh at every configure, so a header taken off a list is gone too.
  file(REMOVE_RECURSE ${public_root} ${own_root})
  foreach(kind public own)
    if(kind STREQUAL "public")
      set(headers ${offered})
    else()
      set(headers ${own})
    endif()
    foreach(header IN LISTS headers)
      set(link ${${kind}_root}/${unit}/${header})
      get_filename_component(link_folder ${link} DIRECTORY)
      file(MAKE_DIRECTORY ${link_folder})
      file(CREATE_LINK ${folder}/${header} ${link} SYMBOLIC)
    endforeach()
  endforeach()

  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${public_root})
  elseif(type STREQUAL "EXECUTABLE")
    target_include_directories(${target} PRIVATE ${own_root})
  else()
    target_include_directories(${target} PUBLIC ${public_root} PRIVATE ${own_root})
  endif()
endfunction()
