# Fails when a source under src/ includes a header of a layer it must not
# use. Run as: cmake -DSOURCE_DIR=<project>/src -P check_layers.cmake
cmake_minimum_required(VERSION 3.20)

set(uses_base base)
set(uses_archive archive base)
set(uses_platform platform base)
# The console shows a run through the observer that migration declares.
set(uses_runfiles runfiles platform base)
set(uses_console console platform migration base)
set(uses_migration migration archive runfiles platform base)
set(uses_info info archive runfiles platform base)
# The two front ends, which sit on top.
set(uses_main.cpp migration runfiles console platform base)
set(uses_zkrinfo_main.cpp info archive platform base)

get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)
file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
     ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
if(NOT sources)
  message(FATAL_ERROR "no sources found under ${SOURCE_DIR}")
endif()
set(faults "")
foreach(source ${sources})
  string(REGEX REPLACE "/.*" "" layer "${source}")
  if(NOT DEFINED uses_${layer})
    list(APPEND faults "${source}: belongs to no known layer")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^#include \"")
  foreach(line ${includes})
    string(REGEX REPLACE "^#include \"([^\"/]*)/.*" "\\1" used "${line}")
    if(used STREQUAL line)
      list(APPEND faults "${source}: ${line} names no layer")
    elseif(NOT used IN_LIST uses_${layer})
      list(APPEND faults "${source}: ${line}, but ${layer} may not use ${used}")
    elseif(line MATCHES "_(posix|win32)\\.h\"" AND NOT layer STREQUAL used)
      # A system's own header is its layer's business; the tests may look in.
      list(APPEND faults "${source}: ${line} belongs inside ${used}")
    endif()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes that cross the layers:\n  ${text}")
endif()
list(LENGTH sources count)
message(STATUS "${count} sources keep to their layers")
