# Cross build of the Windows program with Debian's MinGW-w64 compiler
# (g++-mingw-w64-x86-64-posix). Everything is linked statically, so the
# single zkrupdate.exe runs on a bare Windows with no DLL beside it. Tests
# run under Wine when it is installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZKR_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZKR_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZKR_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ZKR_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZKR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -static takes libstdc++, libgcc and winpthread into the .exe.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(ZKR_WINE NAMES wine wine64)
if(ZKR_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZKR_WINE})
endif()
