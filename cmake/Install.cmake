# Installation of the two plug-ins and the standalone program: `cmake --install <build>`
# (or `make install`).
#
# Without a chosen prefix everything goes where a Linux user's hosts look without root:
#     ~/.vst3/Tovel.vst3    ~/.lv2/Tovel.lv2    ~/.local/bin/Tovel
#     ~/.vst3/presets/Quenmoor/Tovel/*.vstpreset (the factory presets)
# With a prefix chosen at configure time (-DCMAKE_INSTALL_PREFIX=/usr/local, /usr, ...)
# the system layout applies:
#     <prefix>/lib/vst3     <prefix>/lib/lv2    <prefix>/bin
#     <prefix>/share/vst3/presets/Quenmoor/Tovel
# TOVEL_VST3_DIR, TOVEL_LV2_DIR, TOVEL_BIN_DIR and TOVEL_PRESET_DIR override one folder each. All are
# relative to the prefix unless given as absolute paths, so `cmake --install <build>
# --prefix <dir>` and DESTDIR=<dir> move a whole installation for staging or packaging.

if (CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT AND NOT "$ENV{HOME}" STREQUAL "")
    set (CMAKE_INSTALL_PREFIX "$ENV{HOME}" CACHE PATH "Install prefix (default: the user's home folder)" FORCE)
endif()

set (TOVEL_VST3_DIR "" CACHE STRING "Folder for Tovel.vst3, relative to the prefix or absolute (empty: by layout)")
set (TOVEL_LV2_DIR "" CACHE STRING "Folder for Tovel.lv2, relative to the prefix or absolute (empty: by layout)")
set (TOVEL_BIN_DIR "" CACHE STRING "Folder for the standalone program, relative to the prefix or absolute (empty: by layout)")
set (TOVEL_PRESET_DIR "" CACHE STRING "Folder for the factory .vstpreset files, relative to the prefix or absolute (empty: by layout)")

# The per-user layout holds exactly while the prefix is the home folder, whenever it was set.
if (NOT "$ENV{HOME}" STREQUAL "" AND CMAKE_INSTALL_PREFIX STREQUAL "$ENV{HOME}")
    set (tovelLayoutVST3Dir ".vst3")
    set (tovelLayoutLV2Dir ".lv2")
    set (tovelLayoutBINDir ".local/bin")
    set (tovelLayoutPRESETDir ".vst3/presets/Quenmoor/Tovel")
else()
    set (tovelLayoutVST3Dir "lib/vst3")
    set (tovelLayoutLV2Dir "lib/lv2")
    set (tovelLayoutBINDir "bin")
    set (tovelLayoutPRESETDir "share/vst3/presets/Quenmoor/Tovel")
endif()

foreach (kind IN ITEMS VST3 LV2 BIN PRESET)
    if (TOVEL_${kind}_DIR STREQUAL "")
        set (TOVEL_INSTALL_${kind}_DIR "${tovelLayout${kind}Dir}")
    else()
        set (TOVEL_INSTALL_${kind}_DIR "${TOVEL_${kind}_DIR}")
    endif()
endforeach()

if (TARGET Tovel_VST3)
    get_target_property (tovelVst3Bundle Tovel_VST3 JUCE_PLUGIN_ARTEFACT_FILE)
    install (DIRECTORY "${tovelVst3Bundle}"
             DESTINATION "${TOVEL_INSTALL_VST3_DIR}"
             USE_SOURCE_PERMISSIONS
             COMPONENT vst3)
endif()

if (TARGET Tovel_LV2)
    get_target_property (tovelLv2Bundle Tovel_LV2 JUCE_PLUGIN_ARTEFACT_FILE)
    install (DIRECTORY "${tovelLv2Bundle}"
             DESTINATION "${TOVEL_INSTALL_LV2_DIR}"
             USE_SOURCE_PERMISSIONS
             COMPONENT lv2)
endif()

if (TARGET Tovel_Standalone)
    install (PROGRAMS "$<TARGET_FILE:Tovel_Standalone>"
             DESTINATION "${TOVEL_INSTALL_BIN_DIR}"
             COMPONENT standalone)
endif()
