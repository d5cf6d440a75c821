# Cross toolchain: Windows x86-64 executables from Debian's mingw-w64 compiler (POSIX thread model).
# Usage: cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VOREL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VOREL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VOREL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VOREL_MINGW_TRIPLE}-windres)

# Libraries and headers come from the cross sysroot only; build tools from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${VOREL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Statically linked run-time libraries (libstdc++, libgcc, winpthread): every executable runs
# under Wine or on Windows without DLLs copied beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# pkg-config looks at the cross sysroot only, never at the build machine's Linux packages.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${VOREL_MINGW_TRIPLE}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
