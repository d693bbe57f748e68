# The layering check's own test: a copy of the source tree passes; the same copy with one planted
# include that breaks the table fails, naming the file, for each way of breaking it.
#
#   cmake -DROOT=<source tree> -DWORK=<scratch folder> -P cmake/layering_selftest.cmake

cmake_minimum_required(VERSION 3.25)

if(NOT ROOT OR NOT WORK)
  message(FATAL_ERROR "layering self-test: pass -DROOT and -DWORK")
endif()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(COPY "${ROOT}/engine" "${ROOT}/app" DESTINATION "${WORK}")

function(run_check out_result out_text)
  execute_process(COMMAND "${CMAKE_COMMAND}" -DROOT=${WORK} -P "${ROOT}/cmake/layering.cmake"
                  RESULT_VARIABLE result OUTPUT_VARIABLE text ERROR_VARIABLE text)
  set(${out_result} "${result}" PARENT_SCOPE)
  set(${out_text} "${text}" PARENT_SCOPE)
endfunction()

run_check(result text)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "layering self-test: the untouched tree fails:\n${text}")
endif()

# Each case: the file that gets the planted line, and the line.
set(cases
    "engine/coro/planted.cpp|#include \"engine/scene/time.h\""
    "engine/core/planted.h|#include \"engine/render/image.h\""
    "engine/render/planted.cpp|#include \"app/content/enums.h\""
    "app/coach/planted.cpp|#include \"app/training/game_controller.h\""
    "app/content/planted.h|#include \"app/users/user.h\""
    "app/training/planted.cpp|#include \"tests/support/test_runtime.h\""
    "engine/newmodule/planted.h|#include \"engine/core/result.h\"")
foreach(entry ${cases})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 file)
  list(GET parts 1 line)
  get_filename_component(folder "${WORK}/${file}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  file(WRITE "${WORK}/${file}" "// planted\n#pragma once\n${line}\n")
  run_check(result text)
  file(REMOVE "${WORK}/${file}")
  if(result EQUAL 0)
    message(FATAL_ERROR "layering self-test: ${file} with ${line} passed the check")
  endif()
  string(FIND "${text}" "${file}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "layering self-test: the failure does not name ${file}:\n${text}")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
message(STATUS "layering self-test: every planted include was caught")
