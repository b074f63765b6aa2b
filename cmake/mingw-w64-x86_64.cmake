# Cross-compiles for 64-bit Windows with MinGW-w64 (Debian's
# g++-mingw-w64-x86-64-posix). The programs link the C++ runtime, libgcc
# and winpthread statically, so that they need no DLL but the system's.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(qirva_mingw x86_64-w64-mingw32)
find_program(CMAKE_CXX_COMPILER NAMES ${qirva_mingw}-g++-posix ${qirva_mingw}-g++
             REQUIRED)
# Google Test, built for the tests, is a C and C++ project.
find_program(CMAKE_C_COMPILER NAMES ${qirva_mingw}-gcc-posix ${qirva_mingw}-gcc)
find_program(CMAKE_RC_COMPILER NAMES ${qirva_mingw}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${qirva_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# The tests run the programs under Wine.
find_program(qirva_wine NAMES wine wine64)
if(qirva_wine)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${qirva_wine})
endif()
