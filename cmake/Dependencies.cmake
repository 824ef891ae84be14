# JUCE: Debian's juce-modules-source by default; TOVEL_JUCE_DIR points at another
# checkout (for example a JUCE 8 tree) that is added as a subdirectory instead.
set (TOVEL_JUCE_DIR "" CACHE PATH "JUCE source tree to build against instead of the installed JUCE 7.0.5")

if (TOVEL_JUCE_DIR)
    add_subdirectory ("${TOVEL_JUCE_DIR}" "${CMAKE_BINARY_DIR}/JUCE" EXCLUDE_FROM_ALL)
    set (TOVEL_SYSTEM_CODECS OFF)
else()
    find_package (JUCE 7.0.5 EXACT CONFIG REQUIRED)
    # Debian's JUCE carries no FLAC or Ogg Vorbis sources: use the system libraries
    # (the Windows build leaves both codecs out, cmake/Windows.cmake).
    if (NOT WIN32)
        set (TOVEL_SYSTEM_CODECS ON)
    endif()
endif()

find_package (PkgConfig REQUIRED)

if (TOVEL_SYSTEM_CODECS)
    pkg_check_modules (TOVEL_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)
endif()

# JUCE 8's recommended warnings add -Wfloat-equal to JUCE 7's. Tovel compares floats
# exactly where it means it (a value against the one it last worked with, a picture's
# cache key), and float results are part of its behaviour, so its code is built with the
# same warnings on both frameworks.
if (NOT MSVC)
    set_property (TARGET juce_recommended_warning_flags APPEND PROPERTY INTERFACE_COMPILE_OPTIONS -Wno-float-equal)
endif()
