# The framework's plug-in wrappers read a state before the plug-in sees it and trust what
# it says of its own sizes: the VST3 wrapper the size its trailer stores in a component
# state and the counts of the tree behind it, the LV2 wrapper the size prefix of the
# base64 text a host hands back. A damaged project or preset then makes them read outside
# the block or allocate without bound, and the host goes down. The plug-in is built with
# copies of those wrappers that ask the plug-in's own checks first (WrapperStateGuards.cpp)
# and ignore a state that fails, as the plug-in ignores any other bad state. The copies are
# made here, in the build folder, from whichever framework tree the build uses; the
# framework's own files are not touched (docs/framework-edits.md).

# Compiles FORMAT's wrapper into TARGET from a copy in which the text ANCHOR is replaced
# by REPLACEMENT, with DECLARATION (of the check it calls) at the top.
function (tovel_guard_plugin_wrapper format target anchor replacement declaration)
    set (interface juce_audio_plugin_client_${format})
    get_target_property (sources ${interface} INTERFACE_SOURCES)
    set (module_source_pattern "/juce_audio_plugin_client_${format}\\.cpp$")
    set (module_source ${sources})
    list (FILTER module_source INCLUDE REGEX "${module_source_pattern}")
    list (LENGTH module_source found)

    if (NOT found EQUAL 1)
        message (FATAL_ERROR "The framework's ${format} wrapper source was not found among ${interface}'s sources")
    endif()

    get_filename_component (module_dir "${module_source}" DIRECTORY)
    file (READ "${module_source}" wrapper)
    set (parts "${module_source}")

    # JUCE 7 keeps a wrapper in a file of its own (VST3/juce_VST3_Wrapper.cpp,
    # LV2/juce_LV2_Client.cpp) that the module's file includes; JUCE 8 has it in the
    # module's file itself.
    string (REGEX MATCH "#include \"${format}/juce_[A-Za-z0-9_]+\\.cpp\"" include_line "${wrapper}")

    if (include_line)
        string (REGEX REPLACE "#include \"(.*)\"" "\\1" included "${include_line}")
        file (READ "${module_dir}/${included}" body)
        string (REPLACE "${include_line}" "${body}" wrapper "${wrapper}")
        list (APPEND parts "${module_dir}/${included}")
    endif()

    string (FIND "${wrapper}" "${anchor}" anchor_at)

    if (anchor_at EQUAL -1)
        message (FATAL_ERROR "The framework's ${format} wrapper no longer holds the code its state check is placed in: see docs/framework-edits.md")
    endif()

    string (REPLACE "${anchor}" "${replacement}" wrapper "${wrapper}")

    # Written through a copy that only replaces the file when it changed, so that a
    # configure run does not rebuild the wrapper.
    set (guarded "${CMAKE_CURRENT_BINARY_DIR}/Guarded${format}Wrapper.cpp")
    file (WRITE "${guarded}.new"
        "// Generated from the framework's ${format} wrapper by packaging/WrapperStateGuards.cmake.\n\n"
        "#include <cstddef>\n\nnamespace tovel\n{\n${declaration}\n}\n\n"
        "${wrapper}")
    configure_file ("${guarded}.new" "${guarded}" COPYONLY)
    set_property (DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${parts})

    list (TRANSFORM sources REPLACE ".*${module_source_pattern}" "${guarded}")
    set_property (TARGET ${interface} PROPERTY INTERFACE_SOURCES ${sources})

    # The wrapper's own relative includes ("../utility/...") resolve from its folder.
    target_include_directories (${target} PRIVATE "${module_dir}/${format}")
    target_sources (${target} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/WrapperStateGuards.cpp")
endfunction()

tovel_guard_plugin_wrapper (VST3 Tovel_VST3
    "    void setStateInformation (const void* data, int sizeAsInt)\n    {\n"
    "    void setStateInformation (const void* data, int sizeAsInt)\n    {\n        if (! ::tovel::vst3WrapperMayReadState (data, sizeAsInt))\n            return;\n\n"
    "bool vst3WrapperMayReadState (const void* data, int sizeInBytes);")

if (TARGET Tovel_LV2)
    tovel_guard_plugin_wrapper (LV2 Tovel_LV2
        "        String text (static_cast<const char*> (data), (size_t) size);\n"
        "        if (! ::tovel::lv2WrapperMayDecodeState (static_cast<const char*> (data), (size_t) size))\n            return LV2_STATE_ERR_BAD_TYPE;\n\n        String text (static_cast<const char*> (data), (size_t) size);\n"
        "bool lv2WrapperMayDecodeState (const char* text, size_t size);")
endif()
