# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (posix thread model, which
# the framework's std::thread and std::mutex use). Everything of the compiler's own
# runtime is linked statically, so the shipped files need no MinGW DLLs beside them.
set (CMAKE_SYSTEM_NAME Windows)
set (CMAKE_SYSTEM_PROCESSOR x86_64)

set (TOVEL_MINGW_HOST x86_64-w64-mingw32)
set (CMAKE_C_COMPILER ${TOVEL_MINGW_HOST}-gcc-posix)
set (CMAKE_CXX_COMPILER ${TOVEL_MINGW_HOST}-g++-posix)
set (CMAKE_RC_COMPILER ${TOVEL_MINGW_HOST}-windres)

set (CMAKE_FIND_ROOT_PATH /usr/${TOVEL_MINGW_HOST})
set (CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set (CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# No host library may leak in through pkg-config.
set (ENV{PKG_CONFIG_LIBDIR} "")
set (ENV{PKG_CONFIG_PATH} "")

set (CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set (CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set (CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# The framework is the host's: Debian's JUCE package with its host-side juceaide.
if (NOT EXISTS "${JUCE_DIR}/JUCEConfig.cmake")
    file (GLOB TOVEL_HOST_JUCE_DIRS /usr/lib/*/cmake/JUCE-7.0.5 /usr/lib/cmake/JUCE-7.0.5)
    list (GET TOVEL_HOST_JUCE_DIRS 0 TOVEL_HOST_JUCE_DIR)
    set (JUCE_DIR "${TOVEL_HOST_JUCE_DIR}" CACHE PATH "Debian's JUCE CMake package" FORCE)
endif()
