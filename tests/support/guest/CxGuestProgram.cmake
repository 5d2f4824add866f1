# Guest programs for the emulated R3000: MIPS I sources (C or assembly) compiled with the mipsel cross compiler
# at build time and wrapped into PS-X EXE files by cx_psx_exe_wrap.
#
# cx_guest_program(<name> SOURCES <files...> [TEXT_ADDRESS <addr>] [STACK_ADDRESS <addr>] [STACK_SIZE <n>] [NO_CRT0]
#                  [LINKER_SCRIPT <file>] [HEADERS <files...>])
#   Builds <binary dir>/guest/<name>.exe. The image starts at TEXT_ADDRESS (default 0x80010000) with the start
#   code of crt0.S first (it calls main and stops on a break instruction) unless NO_CRT0 is given, in which
#   case the program's own _start, placed in section .text.start, comes first. The header's stack base and
#   size default to 0x801FFF00 and 0x100 (SP = 0x80200000 at entry). LINKER_SCRIPT replaces guest.ld, for a
#   program that places its routines at fixed addresses. The sources can include the headers of this folder
#   (retail_cd_library.h). HEADERS names the program's own headers, so that a change to one rebuilds it.
# cx_use_guest_programs(<target> <name...>)
#   Makes <target> depend on the programs and defines CX_GUEST_<NAME> (upper case) as the path of each EXE.

include_guard(GLOBAL)

find_program(CX_MIPSEL_GCC mipsel-linux-gnu-gcc REQUIRED)
# Global: the functions below run in every folder that uses them, while this file is read once per build.
set(CX_GUEST_SUPPORT_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "")

add_executable(cx_psx_exe_wrap ${CX_GUEST_SUPPORT_DIR}/psx_exe_wrap.cpp ${CX_GUEST_SUPPORT_DIR}/../disc/psx_exe_image.cpp)
target_include_directories(cx_psx_exe_wrap PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(cx_psx_exe_wrap PRIVATE cx_core)
cx_warnings(cx_psx_exe_wrap)

function(cx_guest_program name)
    cmake_parse_arguments(ARG "NO_CRT0" "TEXT_ADDRESS;STACK_ADDRESS;STACK_SIZE;LINKER_SCRIPT" "SOURCES;HEADERS" ${ARGN})
    if(NOT ARG_SOURCES)
        message(FATAL_ERROR "cx_guest_program(${name}): no SOURCES")
    endif()
    foreach(option_default TEXT_ADDRESS=0x80010000 STACK_ADDRESS=0x801FFF00 STACK_SIZE=0x100)
        string(REPLACE "=" ";" pair ${option_default})
        list(GET pair 0 option)
        list(GET pair 1 default)
        if(NOT ARG_${option})
            set(ARG_${option} ${default})
        endif()
    endforeach()

    set(sources)
    foreach(source ${ARG_SOURCES})
        get_filename_component(source ${source} ABSOLUTE)
        list(APPEND sources ${source})
    endforeach()
    if(NOT ARG_NO_CRT0)
        list(PREPEND sources ${CX_GUEST_SUPPORT_DIR}/crt0.S)
    endif()

    set(dir ${CMAKE_CURRENT_BINARY_DIR}/guest)
    set(elf ${dir}/${name}.elf)
    set(exe ${dir}/${name}.exe)
    set(script ${CX_GUEST_SUPPORT_DIR}/guest.ld)
    if(ARG_LINKER_SCRIPT)
        get_filename_component(script ${ARG_LINKER_SCRIPT} ABSOLUTE)
    endif()
    add_custom_command(
        OUTPUT ${elf}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
        COMMAND ${CX_MIPSEL_GCC} -march=r3000 -mno-abicalls -fno-pic -static -nostdlib -ffreestanding
                -msoft-float -G0 -O2 -Wall -Werror -I${CX_GUEST_SUPPORT_DIR} -Wl,-T,${script} -Wl,-Ttext=${ARG_TEXT_ADDRESS}
                -Wl,-N -Wl,--build-id=none -o ${elf} ${sources}
        DEPENDS ${sources} ${ARG_HEADERS} ${script} ${CX_GUEST_SUPPORT_DIR}/retail_cd_library.h
        COMMENT "Compiling guest program ${name}"
        VERBATIM)
    add_custom_command(
        OUTPUT ${exe}
        COMMAND cx_psx_exe_wrap ${elf} ${exe} ${ARG_STACK_ADDRESS} ${ARG_STACK_SIZE}
        DEPENDS ${elf} cx_psx_exe_wrap
        COMMENT "Wrapping guest program ${name} into a PS-X EXE"
        VERBATIM)
    add_custom_target(cx_guest_${name} DEPENDS ${exe})
    set_property(TARGET cx_guest_${name} PROPERTY CX_GUEST_EXE ${exe})
endfunction()

function(cx_use_guest_programs target)
    foreach(name ${ARGN})
        add_dependencies(${target} cx_guest_${name})
        get_property(exe TARGET cx_guest_${name} PROPERTY CX_GUEST_EXE)
        string(TOUPPER ${name} upper)
        target_compile_definitions(${target} PRIVATE CX_GUEST_${upper}="${exe}")
    endforeach()
endfunction()
