cmake_minimum_required(VERSION 3.25)

# Fails unless the layers stand on each other one way: Qt is the toolkit's
# alone, included nowhere else and linked by no other library, and the
# layers below the window (the POSIX layer, the process table's, the
# display systems' clipboard code, the launcher's, the supervision rule and
# the guard that runs it once the window has gone) reach neither the
# toolkit nor Qt through anything they link. LINK_LINES holds each
# library's own link line as "target=a,b,c", the lines parted by "|".
set(below_the_window system process supervision clipboard_text clipboard_x11 clipboard_wayland hand_off launch_core
                     keeper_words keep_core clipboard-keep pollwatch-guard)

string(REPLACE "|" ";" lines "${LINK_LINES}")
set(targets)
foreach(line IN LISTS lines)
  string(REGEX MATCH "^([^=]*)=(.*)$" matched "${line}")
  set(target "${CMAKE_MATCH_1}")
  string(REPLACE "," ";" links "${CMAKE_MATCH_2}")
  string(REGEX REPLACE "\\$<TARGET_NAME_IF_EXISTS:([^>]*)>" "\\1" links "${links}")
  set(links_${target} "${links}")
  list(APPEND targets "${target}")
  foreach(link IN LISTS links)
    if(link MATCHES "^Qt6::" AND NOT target STREQUAL "toolkit")
      message(SEND_ERROR "${target} links ${link}: Qt is the toolkit's alone")
    endif()
  endforeach()
endforeach()

foreach(target IN LISTS below_the_window)
  if(NOT target IN_LIST targets)
    continue()
  endif()
  set(reached "${links_${target}}")
  set(at 0)
  list(LENGTH reached count)
  while(at LESS count)
    list(GET reached ${at} link)
    foreach(next IN LISTS links_${link})
      if(NOT next IN_LIST reached)
        list(APPEND reached "${next}")
      endif()
    endforeach()
    math(EXPR at "${at} + 1")
    list(LENGTH reached count)
  endwhile()
  foreach(link IN LISTS reached)
    if(link STREQUAL "toolkit" OR link MATCHES "^Qt6::")
      message(SEND_ERROR "${target} stands on ${link} (it links ${reached})")
    endif()
  endforeach()
endforeach()

file(GLOB_RECURSE sources LIST_DIRECTORIES false "${SOURCE_DIR}/app/*" "${SOURCE_DIR}/framework/*"
     "${SOURCE_DIR}/guard/*" "${SOURCE_DIR}/handoff/*" "${SOURCE_DIR}/keep/*" "${SOURCE_DIR}/launch/*" "${SOURCE_DIR}/process/*"
     "${SOURCE_DIR}/supervision/*" "${SOURCE_DIR}/ui/*")
foreach(source IN LISTS sources)
  if(NOT source MATCHES "\\.(h|cpp)$" OR source MATCHES "/framework/toolkit/")
    continue()
  endif()
  file(STRINGS "${source}" includes REGEX "^#include <Q")
  if(includes)
    message(SEND_ERROR "${source} includes ${includes}: Qt's headers are the toolkit's alone")
  endif()
endforeach()

# The programs without the toolkit stand beside the window's program, not on
# it: guard/ and launch/ include no header of app/ or ui/, and the layers
# below app/ (the rule, the hand-off, the process table) and the keeper the
# launcher starts (keep/) none of app/, ui/, guard/ or launch/. A header is known by its name, as the includes name it.
function(headers_of folder into)
  file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE "${SOURCE_DIR}/${folder}" "${SOURCE_DIR}/${folder}/*.h")
  set(${into} "${found}" PARENT_SCOPE)
endfunction()
headers_of(app app_headers)
headers_of(ui ui_headers)
headers_of(guard guard_headers)
headers_of(launch launch_headers)
set(above_the_programs ${app_headers} ${ui_headers})
set(above_the_rule ${app_headers} ${ui_headers} ${guard_headers} ${launch_headers})
foreach(row IN ITEMS "guard:above_the_programs" "launch:above_the_programs" "keep:above_the_rule" "supervision:above_the_rule"
                     "handoff:above_the_rule" "process:above_the_rule")
  string(REPLACE ":" ";" row "${row}")
  list(GET row 0 folder)
  list(GET row 1 forbidden)
  file(GLOB_RECURSE sources LIST_DIRECTORIES false "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^#include \"")
    foreach(include IN LISTS includes)
      string(REGEX REPLACE "^#include \"([^\"]*)\".*$" "\\1" header "${include}")
      if(header IN_LIST ${forbidden})
        message(SEND_ERROR "${source} includes ${header}: ${folder}/ stands below that header's folder")
      endif()
    endforeach()
  endforeach()
endforeach()
