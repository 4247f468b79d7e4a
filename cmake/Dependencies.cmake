# Every dependency comes from a Debian package (see scripts/packages.d).
find_package(Threads REQUIRED)

# The suffix of the files that hold a seam's platform side (Foo_linux.cpp,
# Foo_windows.cpp); the folders pick theirs with it.
if(WIN32)
  set(NORVA_PLATAFORMA windows)
else()
  set(NORVA_PLATAFORMA linux)
endif()
find_package(PkgConfig REQUIRED)

if(NORVA_BUILD_TESTS)
  if(WIN32)
    # Debian ships GoogleTest built for the host only; the Windows tests build
    # it from the sources of the googletest package, with the same compiler.
    set(NORVA_GOOGLETEST_SRC /usr/src/googletest CACHE PATH "GoogleTest sources (Debian package googletest)")
    if(NOT EXISTS ${NORVA_GOOGLETEST_SRC}/CMakeLists.txt)
      message(FATAL_ERROR "GoogleTest sources not found in ${NORVA_GOOGLETEST_SRC}: install the Debian package "
                          "googletest (scripts/test-windows installs what it needs)")
    endif()
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    # Its own build defines the GTest:: targets the tests link.
    add_subdirectory(${NORVA_GOOGLETEST_SRC} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  else()
    find_package(GTest REQUIRED)
  endif()
endif()
if(NORVA_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
