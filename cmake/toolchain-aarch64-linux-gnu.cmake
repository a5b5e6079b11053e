# Cross build for 64-bit ARM Linux (the Raspberry Pi's Debian, arm64) with Debian's cross
# toolchain (crossbuild-essential-arm64) against the arm64 libraries installed beside this
# machine's own (multiarch: dpkg --add-architecture arm64, then libglfw3-dev:arm64 ...).
# Programs of the build run under qemu-user where CMake runs them (test discovery).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# Multiarch keeps both architectures' libraries under /usr: the arm64 ones in their own
# folder, which pkg-config is pointed at alone.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
find_program(KORVA_QEMU_AARCH64 qemu-aarch64-static)
if(KORVA_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KORVA_QEMU_AARCH64})
endif()
