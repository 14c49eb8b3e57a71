# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (posix threading model), against
# MinGW-w64's own Windows headers and import libraries. Programs run here under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ROVA_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ROVA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ROVA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ROVA_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${ROVA_MINGW_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${ROVA_MINGW_TRIPLET}-ranlib CACHE FILEPATH "")

# Headers and libraries come from the MinGW sysroot and the build tree only, never from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${ROVA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

