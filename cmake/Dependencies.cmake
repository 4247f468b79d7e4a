# Every dependency comes from a Debian package (see scripts/packages.d).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

# systemd's readiness notification is optional: without libsystemd the service
# simply does not notify.
pkg_check_modules(SYSTEMD IMPORTED_TARGET libsystemd)

if(NORVA_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(NORVA_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
