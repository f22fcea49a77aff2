# Fails when an include runs up the floors of src/. A folder may include its own headers and those
# of the floors below it, never one above, nor another folder of its own floor. The README's
# layout section describes the floors; a new folder under src/ needs a place here.
set(FLOORS
  "base"               # what every floor uses: fatal, Guarded, images, Status, text, threads, files
  "web"                # URLs, patterns, JSON text, signatures
  "config"             # the application context, grants, versions
  "shell"              # the seam: the abstract application
  "overlay"            # the game and overlay state the two floors above publish into
  "signals,installed"  # title signals and call icons; the game scan and detection
  "app"                # the client's logic, written against the seam
  "qt")                # the real shell

set(rank 0)
foreach(floor IN LISTS FLOORS)
  # The folders of one floor are joined by commas: a ";" would make each its own floor.
  string(REPLACE "," ";" folders "${floor}")
  foreach(folder IN LISTS folders)
    set(RANK_${folder} ${rank})
    set(FLOOR_${folder} "${floor}")
  endforeach()
  math(EXPR rank "${rank} + 1")
endforeach()

file(GLOB_RECURSE files ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.hpp ${SOURCE_DIR}/src/*.cpp
  ${SOURCE_DIR}/src/*.inc)
set(offenders "")
foreach(f IN LISTS files)
  file(RELATIVE_PATH relative ${SOURCE_DIR}/src ${f})
  if(NOT relative MATCHES "^([^/]+)/")
    continue()  # src/main.cpp, the executable, stands above every floor
  endif()
  set(from ${CMAKE_MATCH_1})
  if(NOT DEFINED RANK_${from})
    list(APPEND offenders "src/${from}/ has no floor in tests/layering.cmake")
    continue()
  endif()
  file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^/\"]+/")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "\"([^/\"]+)/" _ "${line}")
    set(to ${CMAKE_MATCH_1})
    if(to STREQUAL from OR NOT DEFINED RANK_${to})
      continue()  # its own floor's folder, or no folder of src/ (generated headers)
    endif()
    if(NOT RANK_${to} LESS RANK_${from})
      string(STRIP "${line}" line)
      list(APPEND offenders "src/${relative}: ${line} (${to}/ is not below ${from}/)")
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES offenders)
if(offenders)
  string(REPLACE ";" "\n" text "${offenders}")
  message(FATAL_ERROR "Includes that run up the floors of src/:\n${text}")
endif()
