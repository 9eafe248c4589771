# What the program's build and the port test's own Windows build share.

function(vandrel_warnings target)
    if(MSVC)
        target_compile_options(${target} PRIVATE /W4 /utf-8)
        if(VANDREL_WERROR)
            target_compile_options(${target} PRIVATE /WX)
        endif()
    else()
        target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
        if(VANDREL_WERROR)
            target_compile_options(${target} PRIVATE -Werror)
        endif()
    endif()
endfunction()

# vandrel_port: the part of the platform layer that needs no Qt, for the system it is
# built for: the serial port (termios on Linux, Win32 overlapped I/O on Windows) and
# Windows' keep-awake state. `root` is the source tree's top folder.
function(vandrel_add_port_library root)
    set(serial ${root}/src/platform/serial)
    add_library(vandrel_port STATIC ${serial}/serial_port.h)
    if(WIN32)
        target_sources(vandrel_port PRIVATE
            ${serial}/serial_port_win.cpp
            ${serial}/device_change_win.h
            ${serial}/device_change_win.cpp
            ${root}/src/platform/power/execution_state_win.h
            ${root}/src/platform/power/execution_state_win.cpp
            ${root}/src/platform/session/session_end_win.h
            ${root}/src/platform/session/session_end_win.cpp)
        # windows.h without its min and max macros, which break std::min and std::max.
        target_compile_definitions(vandrel_port PUBLIC NOMINMAX WIN32_LEAN_AND_MEAN)
        # SetupAPI: the port devices' own names and instance paths.
        target_link_libraries(vandrel_port PUBLIC setupapi)
    else()
        target_sources(vandrel_port PRIVATE ${serial}/serial_port.cpp ${serial}/custom_baud_linux.cpp)
    endif()
    target_include_directories(vandrel_port PUBLIC ${root}/src)
    vandrel_warnings(vandrel_port)
endfunction()

# vandrel_windows_program(target root DESCRIPTION text VERSION x.y.z [WINDOWED]): on
# Windows, the version resource and the program's icon (the Linux one) built into
# `target`, which Explorer, the taskbar and pinned shortcuts show; WINDOWED makes it a
# windowed program: a console program started from the Start menu opens a console beside
# its window, and closing that console ends the program. Nothing on other systems.
function(vandrel_windows_program target root)
    cmake_parse_arguments(PARSE_ARGV 2 arg "WINDOWED" "DESCRIPTION;VERSION" "")
    if(NOT WIN32)
        return()
    endif()
    if(arg_WINDOWED)
        set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
    endif()
    set(VANDREL_RC_ICON ${root}/dist/vandrel.ico)
    set(VANDREL_RC_DESCRIPTION ${arg_DESCRIPTION})
    set(VANDREL_RC_VERSION ${arg_VERSION})
    string(REPLACE "." "," VANDREL_RC_NUMBERS "${arg_VERSION},0")
    set(VANDREL_RC_NAME ${target})
    configure_file(${root}/cmake/vandrel.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
    target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
endfunction()
