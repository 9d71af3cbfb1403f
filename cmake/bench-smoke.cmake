# One run of a benchmark program on one of its cases, as a test: it fails when
# the program crashes or ends in an error, when a case reports an error, or
# when no case matched. Nothing is timed.
#   cmake -DPROGRAM=<program> [-DFILTER=<regex>] -P bench-smoke.cmake
# Without FILTER the program's first listed case runs.
if(NOT PROGRAM)
  message(FATAL_ERROR "bench-smoke: no PROGRAM")
endif()
if(NOT FILTER)
  execute_process(COMMAND ${PROGRAM} --benchmark_list_tests=true
                  OUTPUT_VARIABLE listing ERROR_VARIABLE listing_errors RESULT_VARIABLE rc)
  if(NOT rc STREQUAL "0")
    message(FATAL_ERROR "${PROGRAM} --benchmark_list_tests: ${rc}\n${listing_errors}")
  endif()
  string(REGEX MATCH "^[^\n]+" first "${listing}")
  if(NOT first)
    message(FATAL_ERROR "${PROGRAM} lists no case")
  endif()
  string(REGEX REPLACE "([][.*+?()|{}^$\\\\])" "\\\\\\1" first "${first}")
  set(FILTER "^${first}$")
endif()
# One iteration: a minimum time of zero ends the case after its first pass
# (a case with a fixed iteration count keeps its own).
execute_process(COMMAND ${PROGRAM} --benchmark_filter=${FILTER} --benchmark_min_time=0
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
message("${out}${err}")
if(NOT rc STREQUAL "0")
  message(FATAL_ERROR "${PROGRAM} ended with ${rc}")
endif()
if("${out}${err}" MATCHES "ERROR OCCURRED")
  message(FATAL_ERROR "${PROGRAM}: a case reported an error")
endif()
if("${out}${err}" MATCHES "Failed to match any benchmarks")
  message(FATAL_ERROR "${PROGRAM}: no case matches ${FILTER}")
endif()
