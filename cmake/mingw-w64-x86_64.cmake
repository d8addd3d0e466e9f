# Cross-builds the Windows program (x86-64) on Debian with mingw-w64's posix-threads compilers;
# programs run on this machine under Wine (CTest, gtest discovery).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(korvo_mingw_prefix x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${korvo_mingw_prefix}-gcc-posix)
set(CMAKE_CXX_COMPILER ${korvo_mingw_prefix}-g++-posix)
set(CMAKE_RC_COMPILER ${korvo_mingw_prefix}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${korvo_mingw_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Wine runs the test programs; Debian's wine64 runs 64-bit programs without an i386 part.
find_program(KORVO_WINE NAMES wine wine64)
if(KORVO_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${KORVO_WINE})
endif()

# Self-contained programs and DLLs: the C and C++ runtimes and winpthreads linked in, so nothing
# but Windows' own DLLs is needed.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
