# Runs windres on one resource script (cmake -P): -DWINDRES, -DSCRIPT, -DOUTPUT, -DINCLUDES (dirs
# joined by '|'). Whatever windres writes to standard error fails the build, since it warns about
# duplicate resources and unknown escapes but still succeeds.
string(REPLACE "|" ";" includes "${INCLUDES}")
set(args -c 1252 --preprocessor=cpp)
foreach(dir ${includes})
  list(APPEND args --include-dir=${dir})
endforeach()
execute_process(COMMAND ${WINDRES} ${args} -O res -i ${SCRIPT} -o ${OUTPUT}.tmp
  RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
  file(REMOVE ${OUTPUT}.tmp)
  message(FATAL_ERROR "windres failed on ${SCRIPT}:\n${out}${err}")
endif()
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
