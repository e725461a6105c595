# Removes what a source install wrote, as the build's install manifest
# lists it (DESTDIR and --prefix included), and the program's own folders
# that are left empty: nothing else, nothing the manifest does not name.
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "no ${MANIFEST}: nothing was installed from this build folder")
endif()
file(STRINGS "${MANIFEST}" installed)
set(folders)
foreach(file IN LISTS installed)
  if(IS_SYMLINK "${file}" OR EXISTS "${file}")
    message(STATUS "Removing ${file}")
    file(REMOVE "${file}")
  endif()
  get_filename_component(folder "${file}" DIRECTORY)
  get_filename_component(name "${folder}" NAME)
  if(name STREQUAL "pollwatch" OR folder MATCHES "/doc/pollwatch/")
    list(APPEND folders "${folder}")
  endif()
endforeach()
# Deepest first, so that doc/pollwatch goes once doc/pollwatch/docs has.
list(REMOVE_DUPLICATES folders)
list(SORT folders ORDER DESCENDING)
foreach(folder IN LISTS folders)
  file(GLOB left "${folder}/*")
  if(IS_DIRECTORY "${folder}" AND NOT left)
    message(STATUS "Removing ${folder}")
    file(REMOVE_RECURSE "${folder}")  # empty: file(REMOVE) takes no folder
  endif()
endforeach()
