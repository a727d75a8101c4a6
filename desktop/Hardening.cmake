# Debian's hardening flags, as dpkg-buildflags hands them to every package Debian builds: the
# stack protector, fortified libc functions, format-string checks, relocations read-only and bound
# at start-up. The build type keeps its own optimisation and debugging flags. The sanitizer and
# fuzzer builds go without (the fortified functions would stand between AddressSanitizer and the
# calls it checks), and so does a debug build, which the fortified functions need optimised.
find_program(KORVO_DPKG_BUILDFLAGS dpkg-buildflags)
set(KORVO_HARDENED OFF)
if(KORVO_DPKG_BUILDFLAGS AND NOT KORVO_SANITIZE AND KORVO_FUZZ_ENGINE STREQUAL "driver"
   AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    set(KORVO_HARDENED ON)
    set(options "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-all" "DEB_CXXFLAGS_MAINT_STRIP=-g -O2")
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
        execute_process(
            COMMAND ${CMAKE_COMMAND} -E env ${options} ${KORVO_DPKG_BUILDFLAGS} --get ${kind}
            OUTPUT_VARIABLE flags_${kind}
            OUTPUT_STRIP_TRAILING_WHITESPACE
            COMMAND_ERROR_IS_FATAL ANY)
        separate_arguments(flags_${kind} UNIX_COMMAND "${flags_${kind}}")
    endforeach()
    add_compile_options(${flags_CPPFLAGS} ${flags_CXXFLAGS})
    add_link_options(${flags_LDFLAGS})
endif()
