# The bench's short run, as a test: it must run headless on its own and print every figure, as a
# table and as one JSON line each with a number for the console. Nothing is checked about the
# values: the machines are shared and noisy, and speed is the full bench's business.
#   cmake -DBENCH=path/to/bench_console -P RunShortBench.cmake

set(figures
    exchange_median_vs_floor exchange_median_vs_host exchange_p99_vs_floor exchange_p99_vs_host exchange_cpu
    exchange_traced_median exchange_traced_cpu
    wait_poll_period_vs_floor wait_poll_period_vs_host wait_cpu_per_exchange wait_cpu_share
    release_to_e_median release_to_e_worst release_beyond_refresh_worst
    lease_renewals_per_second lease_gap_worst lease_gap_busy_worst frozen_to_e_median frozen_to_e_worst
    memory_per_jog_heap memory_per_jog_resident memory_per_step_heap memory_per_step_resident
    silent_cpu_share
    lost_line_shown lost_line_watch_cpu
    guardian_cpu guardian_resident guardian_own_memory
    startup_vs_bare startup_refresh_vs_bare_and_line peak_memory)

execute_process(COMMAND "${BENCH}" --quick RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the bench failed (${result}):\n${errors}\n${output}")
endif()
if(NOT output MATCHES "\\| figure \\| console \\| reference \\| ratio \\| goal \\|")
    message(FATAL_ERROR "the bench printed no table:\n${output}")
endif()

foreach(figure IN LISTS figures)
    string(REGEX MATCH "{[^\n]*\"figure\":\"${figure}\"[^\n]*}" line "${output}")
    if(NOT line)
        message(FATAL_ERROR "the bench printed no line for ${figure}:\n${output}")
    endif()
    string(JSON type ERROR_VARIABLE problem TYPE "${line}" console)
    if(problem OR NOT type STREQUAL "NUMBER")
        message(FATAL_ERROR "the line for ${figure} has no number for the console: ${line}")
    endif()
endforeach()
message(STATUS "every figure printed")
