# Cross-compiling for 32-bit Windows with Debian's mingw-w64 (package g++-mingw-w64-i686-posix).
# The posix thread model, because the win32 one has no std::mutex or std::thread; the runtime
# linked in statically, so fvn.exe and the test programs run with nothing beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(FVN_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${FVN_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${FVN_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${FVN_MINGW_PREFIX}-windres)

# Headers and libraries for the target only; programs (cmake's own helpers) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${FVN_MINGW_PREFIX} ${FVN_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# windows.h without min/max macros and the rarely used parts; Windows 7 and later (the
# elevation token and the TRIM property need Vista and 7).
add_compile_definitions(NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0601)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# The test programs run under Wine on the build machine (scripts/build-windows sets it up).
find_program(FVN_WINE wine)
if(FVN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${FVN_WINE})
endif()
