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
            ${root}/src/platform/power/execution_state_win.h
            ${root}/src/platform/power/execution_state_win.cpp)
        # windows.h without its min and max macros, which break std::min and std::max.
        target_compile_definitions(vandrel_port PUBLIC NOMINMAX WIN32_LEAN_AND_MEAN)
    else()
        target_sources(vandrel_port PRIVATE ${serial}/serial_port.cpp ${serial}/custom_baud_linux.cpp)
    endif()
    target_include_directories(vandrel_port PUBLIC ${root}/src)
    vandrel_warnings(vandrel_port)
endfunction()
