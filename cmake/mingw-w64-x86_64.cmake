# Cross-build for 64-bit Windows with Debian's mingw-w64 (the POSIX threads
# variant: std::thread and std::mutex need it). scripts/build-windows uses it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(NORVA_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${NORVA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NORVA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${NORVA_MINGW_TRIPLE}-windres)

# Libraries and headers come from the cross root only: a Linux header or
# library picked up by mistake would build and then fail on Windows.
set(CMAKE_FIND_ROOT_PATH /usr/${NORVA_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained executable: the service host has no compiler runtime
# DLLs beside it (libgcc, libstdc++, winpthread are linked in).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# The JSON library is header-only and the same for every target; Debian ships
# it for the host only, so a package file of our own points at its headers.
set(nlohmann_json_DIR ${CMAKE_CURRENT_LIST_DIR}/windows/nlohmann_json CACHE PATH "" FORCE)
