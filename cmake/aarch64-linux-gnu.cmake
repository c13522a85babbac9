# Cross build for aarch64 Linux on an x86-64 Debian machine (CMake preset aarch64): Debian's cross
# compiler, its arm64 packages (libhwy-dev:arm64, libgtest-dev:arm64) found through the multiarch
# directories, and qemu-user-static to run what is built (the tests and their discovery).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static -L /usr/aarch64-linux-gnu
    -E LD_LIBRARY_PATH=/usr/lib/aarch64-linux-gnu)
