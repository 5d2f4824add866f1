# The retail-shaped mission program (guest target cx_guest_retail_mission), for the end-to-end tests, the disc
# tool and the benchmarks; defined once however many of them a build includes.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/../CxGuestProgram.cmake)
cx_guest_program(retail_mission NO_CRT0 LINKER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/retail_mission.ld
                 SOURCES ${CMAKE_CURRENT_LIST_DIR}/retail_entries.S ${CMAKE_CURRENT_LIST_DIR}/retail_mission.c
                 HEADERS ${CMAKE_CURRENT_LIST_DIR}/retail_mission_script.h)
