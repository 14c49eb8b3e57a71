# The quick sweep the QuickSweepTest cases read, run once: cmake -DBENCH=rova-bench -DDIR=folder
# [-DWINDOW=OFF] -P QuickSweep.cmake. Writes DIR/quick.{csv,json,svg}, the table (table.txt), the targets
# swept (targets.txt) and rova-bench's exit code (exit-code.txt); fails when rova-bench does.
# One retry, said on stderr, for LeakSanitizer's own crash at exit ("Tracer caught signal"), which hit one
# loaded run and is the sanitizer runtime's, not a leak: a leak says "detected memory leaks" and fails.
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})
set(targets offscreen,null)
if(DEFINED ENV{DISPLAY} AND NOT WINDOW STREQUAL "OFF")
    set(targets offscreen,null,window)
endif()
foreach(attempt 1 2)
    execute_process(COMMAND ${BENCH} --quick --no-progress --target=${targets} --out=${DIR}/quick
                    OUTPUT_FILE ${DIR}/table.txt ERROR_VARIABLE errors RESULT_VARIABLE code)
    message("${errors}")
    if(code EQUAL 0 OR NOT errors MATCHES "Tracer caught signal" OR errors MATCHES "detected memory leaks")
        break()
    endif()
    message("rova-bench: LeakSanitizer's tracer crashed at exit (not a leak); running the quick sweep once more")
endforeach()
file(WRITE ${DIR}/targets.txt ${targets})
file(WRITE ${DIR}/exit-code.txt ${code})
if(NOT code EQUAL 0)
    file(READ ${DIR}/table.txt table)
    message(FATAL_ERROR "rova-bench --quick --target=${targets} ended with ${code}:\n${table}")
endif()
