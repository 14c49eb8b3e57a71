# The quick sweep the QuickSweepTest cases read, run once: cmake -DBENCH=rova-bench -DDIR=folder
# [-DWINDOW=OFF] -P QuickSweep.cmake. Writes DIR/quick.{csv,json,svg}, the table (table.txt), the targets
# swept (targets.txt) and rova-bench's exit code (exit-code.txt); fails when rova-bench does.
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})
set(targets offscreen,null)
if(DEFINED ENV{DISPLAY} AND NOT WINDOW STREQUAL "OFF")
    set(targets offscreen,null,window)
endif()
execute_process(COMMAND ${BENCH} --quick --no-progress --target=${targets} --out=${DIR}/quick
                OUTPUT_FILE ${DIR}/table.txt RESULT_VARIABLE code)
file(WRITE ${DIR}/targets.txt ${targets})
file(WRITE ${DIR}/exit-code.txt ${code})
if(NOT code EQUAL 0)
    file(READ ${DIR}/table.txt table)
    message(FATAL_ERROR "rova-bench --quick --target=${targets} ended with ${code}:\n${table}")
endif()
