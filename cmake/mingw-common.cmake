# MinGW-w64 (posix threads) from Debian, for the target set by mingw-<target>.cmake.
set(CMAKE_SYSTEM_NAME Windows)
set(_tessaly_triple ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)
set(CMAKE_C_COMPILER ${_tessaly_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_tessaly_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_tessaly_triple}-windres)
set(CMAKE_AR /usr/bin/${_tessaly_triple}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/${_tessaly_triple}-ranlib CACHE FILEPATH "")

# The dependency prefix and the Wine prefix come as -D values; try_compile reads
# this file again without them, so they travel in the environment too.
foreach(_var TESSALY_WIN_DEPS_PREFIX TESSALY_WINE_PREFIX)
  if(${_var})
    set(ENV{${_var}} "${${_var}}")
  else()
    set(${_var} "$ENV{${_var}}")
  endif()
endforeach()

set(CMAKE_FIND_ROOT_PATH /usr/${_tessaly_triple} ${TESSALY_WIN_DEPS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config sees the cross-built .pc files only, never this machine's.
if(TESSALY_WIN_DEPS_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} "${TESSALY_WIN_DEPS_PREFIX}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
endif()

# The programs import system DLLs only.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

if(TESSALY_WINE_PREFIX)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh ${CMAKE_SYSTEM_PROCESSOR}
      ${TESSALY_WINE_PREFIX})
endif()
