# Cross build for 64-bit Arm Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu). Test programs run through the user-mode emulator
# (qemu-aarch64 from qemu-user), which CTest and test discovery use as the
# cross-compiling emulator.
#
#   cmake -S . -B build-aarch64 -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(QELVO_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${QELVO_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${QELVO_CROSS_TRIPLE}-g++)

# The target's libraries and headers (the libc that comes with the cross
# compiler); programs such as readelf and nm are the host's.
set(QELVO_CROSS_SYSROOT /usr/${QELVO_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH ${QELVO_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -L points the emulator's dynamic loader at the target's libc.
find_program(QELVO_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static)
if(QELVO_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QELVO_QEMU_AARCH64} -L ${QELVO_CROSS_SYSROOT})
else()
  message(WARNING "qemu-aarch64 not found: the AArch64 test programs cannot run on this host")
endif()
