# Cross build for 64-bit Windows on a Debian machine (scripts/test_windows.sh): Debian's
# mingw-w64 GCC of the posix threads model (the win32 model has no std::mutex or std::thread),
# programs linked statically so that they need no DLL beside them, run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
# Libraries built for the target elsewhere (a prefix of them) join by -DCMAKE_FIND_ROOT_PATH.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
# GCC takes stack slots of AVX vectors to be 32-byte aligned, which the Windows ABI does not
# give (16 bytes): should a kernel ever spill one, the assembler's unaligned moves keep the AVX2
# and AVX-512 tables from faulting where an MSVC build would not.
set(CMAKE_C_FLAGS_INIT -Wa,-muse-unaligned-vector-move)
set(CMAKE_CXX_FLAGS_INIT -Wa,-muse-unaligned-vector-move)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
