# SPDX-License-Identifier: MIT
# Cross build for 32-bit and 64-bit ARM with Debian's cross compilers
# (crossbuild-essential-arm64 or -armhf) against a sysroot of the target's
# Debian packages (packaging/arm.sh makes one):
#   cmake -B build-arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=packaging/arm-toolchain.cmake \
#         -DFUNKELWERK_ARCH=arm64 -DFUNKELWERK_SYSROOT=DIR [-DFUNKELWERK_QEMU=qemu-aarch64-static]
# With FUNKELWERK_QEMU, programs of the target (the tests' discovery, ctest)
# run through that qemu user-mode emulator.
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES FUNKELWERK_ARCH FUNKELWERK_SYSROOT FUNKELWERK_QEMU)
if(FUNKELWERK_ARCH STREQUAL "arm64")
  set(triplet aarch64-linux-gnu)
  set(CMAKE_SYSTEM_PROCESSOR aarch64)
elseif(FUNKELWERK_ARCH STREQUAL "armhf")
  set(triplet arm-linux-gnueabihf)
  set(CMAKE_SYSTEM_PROCESSOR arm)
else()
  message(FATAL_ERROR "FUNKELWERK_ARCH must be arm64 or armhf, not '${FUNKELWERK_ARCH}'")
endif()
if(NOT IS_DIRECTORY "${FUNKELWERK_SYSROOT}/usr/lib/${triplet}")
  message(FATAL_ERROR "FUNKELWERK_SYSROOT '${FUNKELWERK_SYSROOT}' holds no ${FUNKELWERK_ARCH} libraries")
endif()

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${triplet}-gcc)
set(CMAKE_CXX_COMPILER ${triplet}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${triplet})
set(CMAKE_SYSROOT ${FUNKELWERK_SYSROOT})
set(CMAKE_FIND_ROOT_PATH ${FUNKELWERK_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads the target's .pc files only, with paths in the sysroot.
set(ENV{PKG_CONFIG_LIBDIR} "${FUNKELWERK_SYSROOT}/usr/lib/${triplet}/pkgconfig:${FUNKELWERK_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${FUNKELWERK_SYSROOT}")
if(FUNKELWERK_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${FUNKELWERK_QEMU} -L ${FUNKELWERK_SYSROOT})
endif()
