# Each library's own include root.
#
# Sources include every header by its path in the tree ("engine/system_calls.h"),
# but a target does not see the whole tree: each library gets an include root
# of its own in the build tree that holds only the headers it offers (links to
# them, at their paths), and a second one for the headers that only its own
# sources see (a layer's detail/). A unit that includes a header of a library it
# does not link, or an internal header of one it does, fails to compile.
#
# tessel_include_root(<target> [PUBLIC <header>...] [PRIVATE <header>...])
# Headers are named relative to the current source folder. An INTERFACE library
# takes PUBLIC headers only.
get_filename_component(TESSEL_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

function(tessel_include_root target)
  cmake_parse_arguments(ARG "" "" "PUBLIC;PRIVATE" ${ARGN})
  file(RELATIVE_PATH unit ${TESSEL_SOURCE_ROOT} ${CMAKE_CURRENT_SOURCE_DIR})
  set(public_root ${CMAKE_BINARY_DIR}/include/${target})
  set(private_root ${CMAKE_BINARY_DIR}/include/${target}.detail)
  # Made afresh at every configure, so a header taken off a list is gone too.
  file(REMOVE_RECURSE ${public_root} ${private_root})
  foreach(kind public private)
    string(TOUPPER ${kind} list)
    foreach(header IN LISTS ARG_${list})
      set(link ${${kind}_root}/${unit}/${header})
      get_filename_component(folder ${link} DIRECTORY)
      file(MAKE_DIRECTORY ${folder})
      file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${link} SYMBOLIC)
    endforeach()
  endforeach()
  set(public_dirs)
  set(private_dirs)
  if(ARG_PUBLIC)
    set(public_dirs ${public_root})
  endif()
  if(ARG_PRIVATE)
    set(private_dirs ${private_root})
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${public_dirs})
  elseif(type STREQUAL "EXECUTABLE")
    target_include_directories(${target} PRIVATE ${public_dirs} ${private_dirs})
  else()
    target_include_directories(${target} PUBLIC ${public_dirs} PRIVATE ${private_dirs})
  endif()
endfunction()

# The headers of the current folder (not of its subfolders), for a folder that
# holds one library; `detail` names the headers of its detail/ folder instead.
function(tessel_folder_headers variable)
  cmake_parse_arguments(ARG "DETAIL" "" "" ${ARGN})
  set(pattern *.h)
  if(ARG_DETAIL)
    set(pattern detail/*.h)
  endif()
  file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
  set(${variable} ${headers} PARENT_SCOPE)
endfunction()
