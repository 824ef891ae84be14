# Sanitizer builds. TOVEL_SANITIZERS names the sanitizers as a list, for example
#   -DTOVEL_SANITIZERS="address;undefined"   AddressSanitizer with UBSan (gcc or clang)
#   -DTOVEL_SANITIZERS=thread                ThreadSanitizer
#   -DTOVEL_SANITIZERS="address;undefined;fuzzer-no-link"   fuzz targets (clang only)
# The flags are added to every target from here on, so the JUCE modules compiled into
# Tovel are instrumented as well as our own code: a report from inside the framework is
# still a report. Any report ends the program with a failure (no recovery), so a test run
# cannot pass over one (see below for the one exception).
set (TOVEL_SANITIZERS "" CACHE STRING "Sanitizers to build with (a list: address;undefined, thread, ...)")

# Instrumenting the framework's modules doubles the cost of a sanitizer build. The quick
# ASan/UBSan run of `make test` instruments Tovel's own code and tests only (the framework
# is compiled plainly, and ASan's allocator still checks every heap block our code
# touches); ThreadSanitizer and the fuzzers need, and get, everything instrumented.
option (TOVEL_SANITIZE_FRAMEWORK "Instrument the JUCE modules too in a sanitizer build" ON)

if (TOVEL_SANITIZERS)
    list (JOIN TOVEL_SANITIZERS "," tovelSanitizerList)
    add_compile_options (-fsanitize=${tovelSanitizerList} -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
    add_link_options (-fsanitize=${tovelSanitizerList})

    # One check stays recoverable so that cmake/UbsanSuppressions.txt can pass over a
    # known report inside the framework; run with UBSAN_OPTIONS=halt_on_error=1 and the
    # suppressions, so that any other report of it still ends the program.
    if ("undefined" IN_LIST TOVEL_SANITIZERS)
        add_compile_options (-fsanitize-recover=nonnull-attribute)
    endif()
    message (STATUS "Tovel: building with -fsanitize=${tovelSanitizerList}")
endif()

# JUCE 7.0.5's FLAC reader shifts negative samples left (undefined in C++17, an arithmetic
# shift on every compiler we build with); that one check is left out of the one module
# file it concerns, once the targets that compile the framework exist: the plug-in and
# tovel-render's smaller set of modules.
function (tovel_sanitizer_exceptions)
    set (frameworkTargets)

    foreach (target IN ITEMS Tovel TovelRenderFramework)
        if (TARGET ${target})
            list (APPEND frameworkTargets ${target})
        endif()
    endforeach()

    if (NOT frameworkTargets)
        return()
    endif()

    if (NOT TOVEL_SANITIZE_FRAMEWORK)
        file (GLOB frameworkSources "${JUCE_MODULES_DIR}/*/*.cpp")
        set_property (SOURCE ${frameworkSources} TARGET_DIRECTORY ${frameworkTargets}
                      APPEND PROPERTY COMPILE_OPTIONS -fno-sanitize=all -g0)
    elseif ("undefined" IN_LIST TOVEL_SANITIZERS)
        set_property (SOURCE "${JUCE_MODULES_DIR}/juce_audio_formats/juce_audio_formats.cpp" TARGET_DIRECTORY ${frameworkTargets}
                      APPEND PROPERTY COMPILE_OPTIONS -fno-sanitize=shift-base)
    endif()
endfunction()

if (TOVEL_SANITIZERS)
    cmake_language (DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL tovel_sanitizer_exceptions)
endif()
