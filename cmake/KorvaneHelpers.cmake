# Small helpers shared by the project's CMake files.

# Every .cpp below the given folders (relative to the project root) goes into the product library.
# Files ending in "Win32.cpp" / "Posix.cpp" are picked for their platform only.
function(korvane_collect_sources out_var)
    set(collected)
    foreach(folder IN LISTS ARGN)
        file(GLOB_RECURSE found CONFIGURE_DEPENDS
            "${PROJECT_SOURCE_DIR}/${folder}/*.cpp"
            "${PROJECT_SOURCE_DIR}/${folder}/*.h")
        list(APPEND collected ${found})
    endforeach()
    if(WIN32)
        list(FILTER collected EXCLUDE REGEX "Posix\\.cpp$")
    else()
        list(FILTER collected EXCLUDE REGEX "Win32\\.cpp$")
    endif()
    set(${out_var} ${collected} PARENT_SCOPE)
endfunction()

# Warnings are on for our own sources only: JUCE's headers are included as system headers.
function(korvane_own_warnings sources)
    set(flags -Wall -Wextra -Wno-unused-parameter)
    if(KORVANE_WERROR)
        list(APPEND flags -Werror)
    endif()
    foreach(src IN LISTS sources)
        if(src MATCHES "\\.cpp$")
            set_property(SOURCE "${src}" APPEND PROPERTY COMPILE_OPTIONS ${flags})
        endif()
    endforeach()
endfunction()

# A JUCE built as a plug-in host (the console host, the integration tests, the side-by-side
# benchmark): VST3 hosting, LV2 hosting as asked (LV2 0 or 1), and none of the optional parts.
function(korvane_hosting_definitions target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "LV2" "")
    target_compile_definitions(${target}
        PUBLIC
            JUCE_STANDALONE_APPLICATION=1
            JUCE_PLUGINHOST_VST3=1
            JUCE_PLUGINHOST_LV2=${arg_LV2}
            JUCE_PLUGINHOST_VST=0
            JUCE_PLUGINHOST_AU=0
            JUCE_PLUGINHOST_LADSPA=0
            JUCE_PLUGINHOST_ARA=0
            JUCE_USE_CURL=0
            JUCE_WEB_BROWSER=0
            JUCE_USE_FLAC=0
            JUCE_USE_OGGVORBIS=0
            JUCE_USE_MP3AUDIOFORMAT=0
            JUCE_USE_LAME_AUDIO_FORMAT=0
            JUCE_USE_WINDOWS_MEDIA_FORMAT=0
            JUCE_DISPLAY_SPLASH_SCREEN=0
            JUCE_REPORT_APP_USAGE=0
            JUCE_STRICT_REFCOUNTEDPOINTER=1
            JUCE_MODAL_LOOPS_PERMITTED=0)
endfunction()

function(korvane_juce_headers_as_system target)
    target_include_directories(${target} SYSTEM BEFORE PRIVATE "${JUCE_MODULES_DIR}")
endfunction()

# Lets an executable compile against a static target that JUCE's modules were built into
# (its generated headers, module include paths and definitions) without compiling JUCE again.
function(korvane_use_juce_of target juce_lib)
    target_include_directories(${target} SYSTEM PRIVATE
        "${JUCE_MODULES_DIR}"
        $<TARGET_PROPERTY:${juce_lib},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE
        $<TARGET_PROPERTY:${juce_lib},COMPILE_DEFINITIONS>)
    target_link_libraries(${target} PRIVATE ${juce_lib})
endfunction()

if(WIN32)
    include(${CMAKE_CURRENT_LIST_DIR}/KorvaneWindows.cmake)
endif()

function(korvane_platform_setup target)
    if(WIN32)
        korvane_windows_setup(${target})
    else()
        target_link_libraries(${target} PRIVATE rt)
        korvane_join_juce_threads(${target})
    endif()
endfunction()

# Every binary that links the target keeps the threads its JUCE starts joinable, and joins them
# before it is unloaded or its process ends (platform/JoinedThreadsPosix.cpp, which the target
# must hold). Linux only.
function(korvane_join_juce_threads target)
    target_link_options(${target} INTERFACE "LINKER:--wrap=pthread_detach")
endfunction()

# The module exports its factory entry points and nothing else.
function(korvane_limit_module_exports module_target)
    if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
        target_link_options(${module_target} PRIVATE
            "-Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/module-exports.map")
    elseif(WIN32)
        # The entry points are exported by the wrapper's dllexport alone; the symbol table and the
        # runtime's debug sections would only double the size of the shipped module.
        target_link_options(${module_target} PRIVATE -s)
    endif()
endfunction()

# The engine's wider vector paths live in files ending in "Avx.cpp" or "Avx2.cpp": they are built
# for AVX or AVX2 without fused multiply-add or contraction (the same operations in the same order
# give the same bits as the SSE2 paths), and only run where the CPU has them.
function(korvane_wide_vector_sources sources)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        return()
    endif()
    set(common -mno-fma -ffp-contract=off)
    if(WIN32)
        # The Windows stack is only 16-byte aligned and GCC does not realign it for 32-byte
        # vectors; unaligned moves are as fast on aligned data and never fault.
        list(APPEND common "-Wa,-muse-unaligned-vector-move")
    endif()
    foreach(src IN LISTS sources)
        if(src MATCHES "Avx\\.cpp$")
            set_property(SOURCE "${src}" APPEND PROPERTY COMPILE_OPTIONS -mavx ${common})
        elseif(src MATCHES "Avx2\\.cpp$")
            set_property(SOURCE "${src}" APPEND PROPERTY COMPILE_OPTIONS -mavx2 ${common})
        endif()
    endforeach()
endfunction()
