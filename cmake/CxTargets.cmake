# Helpers that give every folder of src/, tests/, bench/ and fuzz/ the same shape: one static library per source
# folder, one test program per test folder, the same warnings on all of them.

# Off by default so that a release builds with whatever compiler a user has; ./test.sh, tools/fuzz.sh and CI turn
# it on, so a warning stops our own builds.
option(CX_WERROR "Treat compiler warnings as errors" OFF)

function(cx_warnings target)
    # Designated initializers that leave members at their defaults are the point of them, not a slip.
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
    if(CX_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# cx_folder_library(<target> [HOT] [SUBFOLDERS <folders...>] [DEPS <targets...>]): a static library of every .cpp
# in the calling folder and in the subfolders named. A folder split by concern whose parts call each other both
# ways stays one library this way; parts with one-way dependencies get libraries of their own. HOT marks the
# emulator code that the tests run for long: it keeps -O2 where the sanitizer and fuzz builds lower the rest to -O1
# (CMakeLists.txt).
function(cx_folder_library target)
    cmake_parse_arguments(ARG "HOT" "" "SUBFOLDERS;DEPS" ${ARGN})
    set(patterns ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    foreach(folder ${ARG_SUBFOLDERS})
        list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
    endforeach()
    file(GLOB sources CONFIGURE_DEPENDS ${patterns})
    if(NOT sources)
        # A folder that has no code yet still gives its name to the folders that link it.
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
        target_link_libraries(${target} INTERFACE ${ARG_DEPS})
        return()
    endif()
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    cx_warnings(${target})
    if(ARG_HOT AND (CX_SANITIZE OR CX_TSAN OR CX_BUILD_FUZZ))
        target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O2>)
    endif()
endfunction()

# cx_folder_tests(<target> [SUBFOLDERS <folders...>] [DEPS <targets...>] [TSAN_FILTER <gtest filter>]): one
# GoogleTest program of every *_test.cpp in the calling folder and in the subfolders named. TSAN_FILTER names the tests whose code shares state across threads: in the
# ThreadSanitizer build (CX_TSAN) only those tests are registered, the target cx_tsan_tests builds their
# programs, and the other programs are left out of every build (they still exist for their folders' settings).
function(cx_folder_tests target)
    cmake_parse_arguments(ARG "" "TSAN_FILTER" "SUBFOLDERS;DEPS" ${ARGN})
    set(patterns ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
    foreach(folder ${ARG_SUBFOLDERS})
        list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*_test.cpp)
    endforeach()
    file(GLOB sources CONFIGURE_DEPENDS ${patterns})
    if(NOT sources)
        return()
    endif()
    if(CX_TSAN AND NOT ARG_TSAN_FILTER)
        add_executable(${target} EXCLUDE_FROM_ALL ${sources})
    else()
        add_executable(${target} ${sources})
    endif()
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    cx_warnings(${target})
    # Every test gets a time limit, so that a test that hangs fails by its own name instead of stalling the run.
    # The limit is far above the slowest test of the sanitizer build. The program's sound goes to OpenAL Soft's
    # null device, which plays and discards it: every machine then has the same device, whether it has sound
    # hardware or not (the audio tests that read the sound back register their own).
    if(NOT CX_TSAN)
        gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                             PROPERTIES TIMEOUT 120 ENVIRONMENT "ALSOFT_DRIVERS=null")
    elseif(ARG_TSAN_FILTER)
        gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_FILTER ${ARG_TSAN_FILTER}
                             PROPERTIES TIMEOUT 120 ENVIRONMENT "ALSOFT_DRIVERS=null")
        if(NOT TARGET cx_tsan_tests)
            add_custom_target(cx_tsan_tests)
        endif()
        add_dependencies(cx_tsan_tests ${target})
    endif()
endfunction()

# cx_benchmark(<target> <source> [DEPS <targets...>])
function(cx_benchmark target source)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    add_executable(${target} ${source})
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} benchmark::benchmark)
    cx_warnings(${target})
endfunction()

# cx_fuzzer(<target> <source> [DEPS <targets...>])
function(cx_fuzzer target source)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    add_executable(${target} ${source})
    target_link_libraries(${target} PRIVATE ${ARG_DEPS})
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    cx_warnings(${target})
endfunction()
