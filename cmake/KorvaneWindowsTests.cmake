# Test programs of the Windows build (included from tests/CMakeLists.txt). Each program is one
# CTest test, run through the cross-compiling emulator (wine) set by the toolchain file.

file(GLOB KORVANE_WIN_TEST_SOURCES CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/platform/*.cpp")
# POSIX-only test files carry "Posix" in their name (FooPosix.cpp, FooPosixTest.cpp).
list(FILTER KORVANE_WIN_TEST_SOURCES EXCLUDE REGEX "Posix[^/]*\\.cpp$")

add_executable(korvane_platform_tests ${KORVANE_WIN_TEST_SOURCES})
korvane_use_juce_of(korvane_platform_tests Korvane)
target_include_directories(korvane_platform_tests PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(korvane_platform_tests PRIVATE GTest::gtest)
korvane_own_warnings("${KORVANE_WIN_TEST_SOURCES}")
add_test(NAME korvane_platform_tests COMMAND korvane_platform_tests)
set_tests_properties(korvane_platform_tests PROPERTIES TIMEOUT 300)

if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/integration/CMakeLists.txt)
    add_subdirectory(integration)
endif()

add_test(NAME korvane_module_exports_and_imports
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check-win-module.sh $<TARGET_FILE:Korvane_VST3>)

# The second process of the shared-memory tests, beside the test program.
add_executable(korvane_shared_memory_peer
    "${CMAKE_CURRENT_SOURCE_DIR}/platform/peer/SharedMemoryPeerWin32.cpp"
    "${PROJECT_SOURCE_DIR}/platform/SharedMemoryWin32.cpp")
target_include_directories(korvane_shared_memory_peer PRIVATE ${PROJECT_SOURCE_DIR})
korvane_own_warnings("${CMAKE_CURRENT_SOURCE_DIR}/platform/peer/SharedMemoryPeerWin32.cpp")
add_dependencies(korvane_platform_tests korvane_shared_memory_peer)

# The console host itself, under wine: it lists the module and renders through it.
if(TARGET korvane-host)
    add_test(NAME korvane_host_lists_the_module COMMAND korvane-host --info)
    set_tests_properties(korvane_host_lists_the_module PROPERTIES
        TIMEOUT 120
        PASS_REGULAR_EXPRESSION "Vendor: +Quarn Rodirudir.*Parameters \\(41;")
    add_test(NAME korvane_host_renders_the_test_signal COMMAND korvane-host --render host-render.wav)
    set_tests_properties(korvane_host_renders_the_test_signal PROPERTIES
        TIMEOUT 120
        PASS_REGULAR_EXPRESSION "rendered 288000 samples \\(2 ch, 48000 Hz")
endif()
