# Every third-party library the build uses, all from Debian packages
# (scripts/setup.sh installs them).
find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)                 # zlib streams, CRC-32
find_package(OpenSSL REQUIRED COMPONENTS Crypto)  # MD5, SHA-256
find_package(fmt REQUIRED)                  # printf-style message formats
pkg_check_modules(LIBSERIALPORT REQUIRED IMPORTED_TARGET libserialport)  # port enumeration
find_package(Threads REQUIRED)
if(BUILD_TESTING)
  find_package(GTest REQUIRED)              # the test suites only
endif()
