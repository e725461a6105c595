cmake_minimum_required(VERSION 3.25)

# Fails unless the layers stand on each other one way: Qt is the toolkit's
# alone, included nowhere else and linked by no other library, and the
# layers below the window (the POSIX layer, the process table's, the
# display systems' clipboard code, the launcher's, the supervision rule and
# the guard that runs it once the window has gone) reach neither the
# toolkit nor Qt through anything they link. LINK_LINES holds each
# library's own link line as "target=a,b,c", the lines parted by "|".
set(below_the_window system process supervision clipboard_text clipboard_x11 clipboard_wayland hand_off launch_core
                     keeper_messages keep_core clipboard-keep pollwatch-guard)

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

# Each folder includes the folders it stands on and none above: an include
# names its header's folder from the tree's root, so the rules read as
# paths. framework/ stands on nothing of ours; the layers below the window
# (the process table, the hand-off, the rule) on framework/ and each other;
# the keeper the launcher starts (keep/) on those; the programs without
# the toolkit (guard/, launch/) on those and keep/, never on app/ or ui/.
# app/ and ui/ stand on each other (the window runs the cycle, the
# application opens the window): the one circle.
foreach(row IN ITEMS "framework:framework"
                     "handoff:handoff"
                     "process:process,framework"
                     "supervision:supervision,process,framework"
                     "keep:keep,handoff,framework"
                     "guard:guard,supervision,process,handoff,framework"
                     "launch:launch,keep,handoff,framework")
  string(REPLACE ":" ";" row "${row}")
  list(GET row 0 folder)
  list(GET row 1 allowed)
  string(REPLACE "," ";" allowed "${allowed}")
  file(GLOB_RECURSE sources LIST_DIRECTORIES false "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^#include \"")
    foreach(include IN LISTS includes)
      string(REGEX REPLACE "^#include \"([^\"]*)\".*$" "\\1" header "${include}")
      # Generated protocol code, beside the build.
      if(header MATCHES "-protocol\\.h$")
        continue()
      endif()
      string(REGEX REPLACE "/.*$" "" top "${header}")
      if(NOT header MATCHES "/" OR NOT top IN_LIST allowed)
        message(SEND_ERROR "${source} includes ${header}: ${folder}/ stands on ${allowed} alone")
      endif()
    endforeach()
  endforeach()
endforeach()
