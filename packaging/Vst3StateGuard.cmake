# The framework's VST3 wrapper trusts the size its own trailer stores in a component state
# and the counts of the tree behind it: a damaged project or preset makes it read outside
# the block and take the host down before the plug-in sees the state. The plug-in is built
# with a copy of the wrapper that asks tovel::vst3WrapperMayReadState (Vst3StateGuard.cpp)
# first and ignores a state that fails, as the plug-in ignores any other bad state. The
# copy is made here, in the build folder, from whichever framework tree the build uses;
# the framework's own files are not touched (docs/framework-edits.md).

get_target_property (tovel_vst3_client_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
list (FILTER tovel_vst3_client_sources INCLUDE REGEX "/juce_audio_plugin_client_VST3\\.cpp$")
list (LENGTH tovel_vst3_client_sources tovel_vst3_client_count)

if (NOT tovel_vst3_client_count EQUAL 1)
    message (FATAL_ERROR "The framework's VST3 wrapper source was not found among juce_audio_plugin_client_VST3's sources")
endif()

get_filename_component (tovel_vst3_client_dir "${tovel_vst3_client_sources}" DIRECTORY)
file (READ "${tovel_vst3_client_sources}" tovel_vst3_wrapper)
set (tovel_vst3_wrapper_parts "${tovel_vst3_client_sources}")

# JUCE 7 keeps the wrapper in VST3/juce_VST3_Wrapper.cpp, included by the module's file;
# JUCE 8 has it in the module's file itself.
set (tovel_vst3_wrapper_include "#include \"VST3/juce_VST3_Wrapper.cpp\"")
string (FIND "${tovel_vst3_wrapper}" "${tovel_vst3_wrapper_include}" tovel_vst3_include_at)

if (NOT tovel_vst3_include_at EQUAL -1)
    file (READ "${tovel_vst3_client_dir}/VST3/juce_VST3_Wrapper.cpp" tovel_vst3_wrapper_body)
    string (REPLACE "${tovel_vst3_wrapper_include}" "${tovel_vst3_wrapper_body}" tovel_vst3_wrapper "${tovel_vst3_wrapper}")
    list (APPEND tovel_vst3_wrapper_parts "${tovel_vst3_client_dir}/VST3/juce_VST3_Wrapper.cpp")
endif()

set (tovel_vst3_set_state "    void setStateInformation (const void* data, int sizeAsInt)\n    {\n")
string (FIND "${tovel_vst3_wrapper}" "${tovel_vst3_set_state}" tovel_vst3_set_state_at)

if (tovel_vst3_set_state_at EQUAL -1)
    message (FATAL_ERROR "The framework's VST3 wrapper has no setStateInformation (const void* data, int sizeAsInt) to guard: see docs/framework-edits.md")
endif()

string (REPLACE "${tovel_vst3_set_state}"
    "${tovel_vst3_set_state}        if (! ::tovel::vst3WrapperMayReadState (data, sizeAsInt))\n            return;\n\n"
    tovel_vst3_wrapper "${tovel_vst3_wrapper}")

# Written through a copy that only replaces the file when it changed, so that a configure
# run does not rebuild the wrapper.
set (tovel_vst3_guarded "${CMAKE_CURRENT_BINARY_DIR}/GuardedVst3Wrapper.cpp")
file (WRITE "${tovel_vst3_guarded}.new"
    "// Generated from the framework's VST3 wrapper by packaging/Vst3StateGuard.cmake.\n\n"
    "namespace tovel\n{\nbool vst3WrapperMayReadState (const void* data, int sizeInBytes);\n}\n\n"
    "${tovel_vst3_wrapper}")
configure_file ("${tovel_vst3_guarded}.new" "${tovel_vst3_guarded}" COPYONLY)
set_property (DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${tovel_vst3_wrapper_parts})

get_target_property (tovel_vst3_all_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
list (TRANSFORM tovel_vst3_all_sources REPLACE ".*/juce_audio_plugin_client_VST3\\.cpp$" "${tovel_vst3_guarded}")
set_property (TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES ${tovel_vst3_all_sources})

# The wrapper's own relative includes ("../utility/...") resolve from its folder.
target_include_directories (Tovel_VST3 PRIVATE "${tovel_vst3_client_dir}/VST3")
target_sources (Tovel_VST3 PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/Vst3StateGuard.cpp")
