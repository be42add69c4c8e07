# The Windows x64 side of the build (MinGW-w64 cross-build, see cmake/mingw-w64-x86_64.cmake).
#
# Debian's JUCE is built to use the system's zlib, libpng and libjpeg instead of its bundled
# copies. For Windows they are static: zlib from libz-mingw-w64-dev (by path, since -lz would
# pick its DLL import library), libpng and libjpeg from scripts/build-win-deps.sh.

set(KORVANE_WIN_DEPS "" CACHE PATH "Folder made by scripts/build-win-deps.sh (include/ and lib/)")
if(NOT KORVANE_WIN_DEPS OR NOT EXISTS "${KORVANE_WIN_DEPS}/lib/libpng.a")
    message(FATAL_ERROR
        "The Windows build needs the static image libraries: run scripts/build-win-deps.sh and "
        "pass the folder it prints as -DKORVANE_WIN_DEPS=<folder>.")
endif()

find_library(KORVANE_MINGW_ZLIB NAMES libz.a REQUIRED)

function(korvane_windows_setup target)
    target_include_directories(${target} SYSTEM BEFORE PRIVATE
        "${PROJECT_SOURCE_DIR}/cmake/mingw-include"
        "${KORVANE_WIN_DEPS}/include")
    target_link_libraries(${target} PRIVATE
        "${KORVANE_WIN_DEPS}/lib/libpng.a"
        "${KORVANE_WIN_DEPS}/lib/libjpeg.a"
        "${KORVANE_MINGW_ZLIB}"
        shell32 winmm)
endfunction()
