# The layers of the product, each an object library of its own folder whose include path
# reaches only the folders it may use:
#
#   korvane_platform   platform/   (reaches platform/; JUCE's core)
#   korvane_core       core/       (reaches core/ and platform/; JUCE's core)
#   korvane_engine     engine/     (reaches engine/ only; JUCE's core, audio basics and formats
#                                   and dsp, used only inside its oversampler and crossover units)
#   korvane_ui         ui/         (reaches ui/, core/, platform/, update/ and the processor's
#                                   public headers that the window uses, never engine/; JUCE's
#                                   interface and processor modules)
#
# Every project include is written from the project root ("engine/Biquad.h"). A layer does not
# get the project root on its include path but a folder in the build tree that mirrors its
# allowed folders and headers only, so `#include "processor/..."` from engine/ fails to compile.
# The mirror is made of real folders holding one link per file, and the layer's sources are
# compiled from there: a relative include that climbs out of its folder
# (`#include "../processor/..."`) then looks inside the mirror too, where nothing outside the
# layer's reach exists. The product library takes the layers' objects in; JUCE's modules are
# compiled once, in the product library (or, for the engine-only build, in korvane_engine_juce).

# A folder in the build tree mirroring the given project folders (every file below them) and
# single project files ("processor/ProcessorBase.h"), one link per file, and nothing else. It is
# made anew at every configure, so that a removed file leaves no link behind.
function(korvane_include_root out_var name)
    set(root "${CMAKE_BINARY_DIR}/include-roots/${name}")
    file(REMOVE_RECURSE "${root}")
    file(MAKE_DIRECTORY "${root}")
    foreach(entry IN LISTS ARGN)
        if(IS_DIRECTORY "${PROJECT_SOURCE_DIR}/${entry}")
            file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE "${PROJECT_SOURCE_DIR}"
                "${PROJECT_SOURCE_DIR}/${entry}/*")
        elseif(EXISTS "${PROJECT_SOURCE_DIR}/${entry}")
            set(files "${entry}")
        else()
            message(FATAL_ERROR "Layer ${name} reaches ${entry}, which does not exist")
        endif()
        foreach(file IN LISTS files)
            get_filename_component(folder "${root}/${file}" DIRECTORY)
            file(MAKE_DIRECTORY "${folder}")
            file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${file}" "${root}/${file}" SYMBOLIC)
        endforeach()
    endforeach()
    set(${out_var} "${root}" PARENT_SCOPE)
endfunction()

# The same for JUCE's module folders: a layer sees only the modules it is given.
function(korvane_juce_root out_var name)
    set(root "${CMAKE_BINARY_DIR}/include-roots/${name}-juce")
    file(MAKE_DIRECTORY "${root}")
    foreach(module IN LISTS ARGN)
        if(NOT EXISTS "${root}/${module}")
            file(CREATE_LINK "${JUCE_MODULES_DIR}/${module}" "${root}/${module}" SYMBOLIC)
        endif()
    endforeach()
    set(${out_var} "${root}" PARENT_SCOPE)
endfunction()

# korvane_add_layer(<target> FOLDER <folder> REACHES <folders...> JUCE_MODULES <modules...>
#                   JUCE_FROM <target>)
# An object library of every source below FOLDER (platform-picked as the product's), compiled
# against the headers of the given JUCE modules (and the ones they depend on, which must be
# listed too) with the definitions of the JUCE_FROM target.
function(korvane_add_layer target)
    cmake_parse_arguments(LAYER "" "FOLDER;JUCE_FROM" "REACHES;JUCE_MODULES" ${ARGN})
    korvane_collect_sources(project_sources ${LAYER_FOLDER})
    korvane_include_root(root ${target} ${LAYER_REACHES})
    korvane_juce_root(juce_root ${target} ${LAYER_JUCE_MODULES})

    # The sources are compiled through the mirror (see above), which holds the layer's own folder.
    set(sources)
    foreach(src IN LISTS project_sources)
        file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${src}")
        if(NOT EXISTS "${root}/${relative}")
            message(FATAL_ERROR "Layer ${target} does not reach its own folder ${LAYER_FOLDER}")
        endif()
        list(APPEND sources "${root}/${relative}")
    endforeach()

    add_library(${target} OBJECT ${sources})
    target_include_directories(${target} PRIVATE "${root}")
    target_include_directories(${target} SYSTEM PRIVATE "${juce_root}")
    target_compile_definitions(${target} PRIVATE
        $<TARGET_PROPERTY:${LAYER_JUCE_FROM},COMPILE_DEFINITIONS>
        $<TARGET_PROPERTY:${LAYER_JUCE_FROM},INTERFACE_COMPILE_DEFINITIONS>)
    target_compile_options(${target} PRIVATE
        $<TARGET_PROPERTY:juce::juce_recommended_config_flags,INTERFACE_COMPILE_OPTIONS>)
    set_target_properties(${target} PROPERTIES
        POSITION_INDEPENDENT_CODE ON
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    korvane_own_warnings("${sources}")
    korvane_wide_vector_sources("${sources}")
    set_property(TARGET ${target} PROPERTY KORVANE_INCLUDE_ROOT "${root}")
    set_property(TARGET ${target} PROPERTY KORVANE_JUCE_ROOT "${juce_root}")
endfunction()

# The engine's share of JUCE (core, audio basics and formats, dsp) for the engine-only build,
# where there is no product library to compile it.
function(korvane_add_engine_juce target)
    add_library(${target} STATIC)
    target_link_libraries(${target}
        PRIVATE juce::juce_dsp
        PUBLIC juce::juce_recommended_config_flags)
    target_compile_definitions(${target} PUBLIC
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
        JUCE_STANDALONE_APPLICATION=1
        JUCE_USE_CURL=0
        JUCE_WEB_BROWSER=0
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_MODULE_AVAILABLE_juce_core=1
        JUCE_MODULE_AVAILABLE_juce_audio_basics=1
        JUCE_MODULE_AVAILABLE_juce_audio_formats=1
        JUCE_MODULE_AVAILABLE_juce_dsp=1
        $<IF:$<CONFIG:DEBUG>,DEBUG=1 _DEBUG=1,NDEBUG=1 _NDEBUG=1>)
    target_include_directories(${target} SYSTEM PUBLIC "${JUCE_MODULES_DIR}")
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()
