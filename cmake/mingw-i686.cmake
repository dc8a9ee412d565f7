# Windows, 32-bit, with MinGW-w64.
set(CMAKE_SYSTEM_PROCESSOR i686)
# The x87 unit rounds twice (to 80 bits, then to 64), so a division can miss
# the correctly rounded double that the 64-bit build and glibc's strtod give.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
