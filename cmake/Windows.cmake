# Windows specifics of the plug-in and the standalone program, for the MinGW-w64 cross
# build (cmake/toolchains/mingw-w64-x86_64.cmake). Included at the end of
# packaging/CMakeLists.txt, after the targets exist; does nothing on other systems.
if (NOT WIN32)
    return()
endif()

# What the Windows file properties show. This is the version of the files, kept apart
# from the plug-in version that hosts read from the factory.
set (TOVEL_WINDOWS_FILE_VERSION "0.1.0")
set (TOVEL_WINDOWS_FILE_VERSION_NUMBERS "0,1,0,0")

# Debian's JUCE includes the system's zlib, libpng and libjpeg headers instead of its own
# copies. zlib is Debian's MinGW build; libpng and libjpeg are cross-built from Debian's
# source packages into the build folder.
set (TOVEL_WINDOWS_DEPS_DIR "${CMAKE_BINARY_DIR}/deps")
set (TOVEL_WINDOWS_DEPS_PREFIX "${TOVEL_WINDOWS_DEPS_DIR}/prefix")

if (NOT EXISTS "${TOVEL_WINDOWS_DEPS_PREFIX}/lib/libpng.a" OR NOT EXISTS "${TOVEL_WINDOWS_DEPS_PREFIX}/include/jpegint.h")
    message (STATUS "Cross-building libpng and libjpeg from Debian's sources")
    execute_process (
        COMMAND "${PROJECT_SOURCE_DIR}/scripts/windows/build-deps.sh" "${TOVEL_WINDOWS_DEPS_DIR}" "${TOVEL_WINDOWS_DEPS_PREFIX}"
        RESULT_VARIABLE tovelDepsResult)

    if (NOT tovelDepsResult EQUAL 0)
        message (FATAL_ERROR "Cross-building libpng and libjpeg failed")
    endif()
endif()

find_package (ZLIB REQUIRED)

target_include_directories (Tovel SYSTEM PUBLIC
    "${PROJECT_SOURCE_DIR}/packaging/windows/include"
    "${TOVEL_WINDOWS_DEPS_PREFIX}/include")
target_link_libraries (Tovel
    PUBLIC
        "${TOVEL_WINDOWS_DEPS_PREFIX}/lib/libpng.a"
        "${TOVEL_WINDOWS_DEPS_PREFIX}/lib/libjpeg.a"
        ZLIB::ZLIB)

# The Linux audio back ends mean nothing here, and Debian's JUCE has no FLAC or Ogg
# Vorbis sources to compile in.
foreach (target Tovel TovelJuceSettings)
    if (NOT TARGET ${target})
        continue()
    endif()

    foreach (property COMPILE_DEFINITIONS INTERFACE_COMPILE_DEFINITIONS)
        get_target_property (definitions ${target} ${property})

        if (definitions)
            list (REMOVE_ITEM definitions JUCE_JACK=1 JUCE_ALSA=1)
            set_target_properties (${target} PROPERTIES ${property} "${definitions}")

            # Fail loudly rather than build with them if they come back in another form.
            list (FILTER definitions INCLUDE REGEX "JUCE_(JACK|ALSA)")

            if (definitions)
                message (FATAL_ERROR "${target} still defines ${definitions} for Windows")
            endif()
        endif()
    endforeach()
endforeach()

target_compile_definitions (Tovel PUBLIC JUCE_USE_FLAC=0 JUCE_USE_OGGVORBIS=0)

# Version resource and manifest. The framework generates a resource script only for the
# standalone program, with the plug-in version in it; both files get ours instead.
get_target_property (tovelStandaloneSources Tovel_Standalone SOURCES)
list (FILTER tovelStandaloneSources EXCLUDE REGEX "/resources\\.rc$")
set_target_properties (Tovel_Standalone PROPERTIES SOURCES "${tovelStandaloneSources}")

set (TOVEL_WINDOWS_MANIFEST "${PROJECT_SOURCE_DIR}/packaging/windows/Tovel.manifest")

function (tovel_add_windows_resources target fileType originalFileName manifestId icon)
    set (TOVEL_WINDOWS_FILE_TYPE "${fileType}")
    set (TOVEL_WINDOWS_ORIGINAL_FILE_NAME "${originalFileName}")
    set (TOVEL_WINDOWS_MANIFEST_ID "${manifestId}")
    set (resourceScript "${CMAKE_CURRENT_BINARY_DIR}/windows/${target}.rc")
    set (resourceDepends "${TOVEL_WINDOWS_MANIFEST}")
    set (TOVEL_WINDOWS_ICON_RESOURCE "")

    # The first icon of a program is what Explorer, the taskbar and its windows show.
    if (icon)
        set (TOVEL_WINDOWS_ICON_RESOURCE "1 ICON \"${icon}\"")
        list (APPEND resourceDepends "${icon}")
        add_dependencies (${target} TovelIcon)
    endif()

    configure_file ("${PROJECT_SOURCE_DIR}/packaging/windows/Version.rc.in" "${resourceScript}" @ONLY)
    target_sources (${target} PRIVATE "${resourceScript}")
    set_source_files_properties ("${resourceScript}" PROPERTIES OBJECT_DEPENDS "${resourceDepends}")

    # Shipped without debug information.
    target_link_options (${target} PRIVATE -s)
endfunction()

# A DLL carries its manifest as resource 2, a program as resource 1; only the program
# has an icon.
tovel_add_windows_resources (Tovel_VST3 VFT_DLL "Tovel.vst3" 2 "")
tovel_add_windows_resources (Tovel_Standalone VFT_APP "Tovel.exe" 1 "${TOVEL_WINDOWS_ICON}")

add_subdirectory ("${PROJECT_SOURCE_DIR}/tests/windows" "${CMAKE_BINARY_DIR}/tests-windows")
