# Cross build for 32-bit Windows with mingw-w64 (posix thread model).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

# Cross-built decoder libraries live in a cache prefix outside the repository.
if(NOT DEFINED ZVONLET_WIN_DEPS)
  if(DEFINED ENV{ZVONLET_WIN_DEPS})
    set(ZVONLET_WIN_DEPS "$ENV{ZVONLET_WIN_DEPS}")
  else()
    set(ZVONLET_WIN_DEPS "/var/cache/zvonlet/win32-deps")
  endif()
  # Kept, so that a later re-run of CMake (Ninja's own, without the variable) stays on this prefix.
  set(ZVONLET_WIN_DEPS "${ZVONLET_WIN_DEPS}" CACHE PATH "Cross-built decoder libraries")
endif()
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32 "${ZVONLET_WIN_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees the cross prefix only, never the host's .pc files.
set(ENV{PKG_CONFIG_LIBDIR} "${ZVONLET_WIN_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
