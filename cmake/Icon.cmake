# Tovel's icon, rendered at build time from the one drawing in resources/icon/tovel.svg:
#   <build>/icon/tovel-<size>.png   every size the hicolor theme and the installers use
#   <build>/icon/tovel.ico          Windows builds: the program's icon (16 to 256 pixels)
#   TovelIconData                   the 128-pixel PNG compiled in, for the Linux window icon
# Included by packaging/CMakeLists.txt, whose targets use these files.

find_program (TOVEL_RSVG_CONVERT rsvg-convert)

if (NOT TOVEL_RSVG_CONVERT)
    message (FATAL_ERROR "rsvg-convert (Debian package librsvg2-bin) renders the icon: scripts/install-deps.sh build")
endif()

set (TOVEL_ICON_SVG "${PROJECT_SOURCE_DIR}/resources/icon/tovel.svg")
set (TOVEL_ICON_DIR "${CMAKE_BINARY_DIR}/icon")
set (TOVEL_ICON_SIZES 16 22 24 32 48 64 128 256 512)
set (TOVEL_ICON_PNGS)

foreach (size IN LISTS TOVEL_ICON_SIZES)
    set (png "${TOVEL_ICON_DIR}/tovel-${size}.png")
    add_custom_command (OUTPUT "${png}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${TOVEL_ICON_DIR}"
        COMMAND "${TOVEL_RSVG_CONVERT}" --width ${size} --height ${size} --output "${png}" "${TOVEL_ICON_SVG}"
        DEPENDS "${TOVEL_ICON_SVG}"
        VERBATIM)
    list (APPEND TOVEL_ICON_PNGS "${png}")
endforeach()

set (TOVEL_ICON_FILES ${TOVEL_ICON_PNGS})

if (WIN32)
    find_program (TOVEL_ICOTOOL icotool)

    if (NOT TOVEL_ICOTOOL)
        message (FATAL_ERROR "icotool (Debian package icoutils) makes the Windows icon: scripts/install-deps.sh windows")
    endif()

    # The sizes Windows shows in Explorer, the taskbar and the title bar; 256 is kept as
    # PNG inside the icon, the way Windows stores its large sizes.
    set (TOVEL_WINDOWS_ICON "${TOVEL_ICON_DIR}/tovel.ico")
    set (icoSmallSizes)

    foreach (size IN ITEMS 16 24 32 48 64)
        list (APPEND icoSmallSizes "${TOVEL_ICON_DIR}/tovel-${size}.png")
    endforeach()

    add_custom_command (OUTPUT "${TOVEL_WINDOWS_ICON}"
        COMMAND "${TOVEL_ICOTOOL}" --create --output "${TOVEL_WINDOWS_ICON}" ${icoSmallSizes}
                --raw "${TOVEL_ICON_DIR}/tovel-256.png"
        DEPENDS ${icoSmallSizes} "${TOVEL_ICON_DIR}/tovel-256.png"
        VERBATIM)
    list (APPEND TOVEL_ICON_FILES "${TOVEL_WINDOWS_ICON}")
endif()

add_custom_target (TovelIcon ALL DEPENDS ${TOVEL_ICON_FILES})

# juce_add_binary_data wants its files at configure time, so the framework's resource
# generator is called directly for the rendered PNG.
set (TOVEL_ICON_DATA_DIR "${CMAKE_BINARY_DIR}/icon/data")
set (TOVEL_WINDOW_ICON_PNG "${TOVEL_ICON_DIR}/tovel-128.png")
file (MAKE_DIRECTORY "${TOVEL_ICON_DATA_DIR}")
file (WRITE "${TOVEL_ICON_DATA_DIR}/input_file_list" "${TOVEL_WINDOW_ICON_PNG}\n")

add_custom_command (OUTPUT "${TOVEL_ICON_DATA_DIR}/TovelIcon.h" "${TOVEL_ICON_DATA_DIR}/BinaryData1.cpp"
    COMMAND juce::juceaide binarydata TovelIcon TovelIcon.h "${TOVEL_ICON_DATA_DIR}" "${TOVEL_ICON_DATA_DIR}/input_file_list"
    DEPENDS "${TOVEL_WINDOW_ICON_PNG}" "${TOVEL_ICON_DATA_DIR}/input_file_list"
    VERBATIM)

add_library (TovelIconData STATIC "${TOVEL_ICON_DATA_DIR}/BinaryData1.cpp" "${TOVEL_ICON_DATA_DIR}/TovelIcon.h")
target_include_directories (TovelIconData INTERFACE "${TOVEL_ICON_DATA_DIR}")
target_compile_features (TovelIconData PRIVATE cxx_std_17)
set_target_properties (TovelIconData PROPERTIES POSITION_INDEPENDENT_CODE ON)
