# Installs the build into an empty staging folder (DESTDIR) under a prefix of
# its own and checks that exactly the program and its manual page land there,
# and that the installed program runs.
#   cmake -DBUILD=<build> -DSOURCE=<source> -DSTAGE=<folder> -DVERSION=<x.y.z> -P install_test.cmake
set(prefix /opt/musternetz)
file(REMOVE_RECURSE "${STAGE}")
set(ENV{DESTDIR} "${STAGE}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix ${prefix}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${output}")
endif()

file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${STAGE}" "${STAGE}/*")
list(SORT installed)
set(expected "opt/musternetz/bin/musternetz;opt/musternetz/share/man/man1/musternetz.1")
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed: ${installed}\nexpected: ${expected}")
endif()

execute_process(COMMAND "${STAGE}${prefix}/bin/musternetz" --version
  RESULT_VARIABLE result OUTPUT_VARIABLE version)
if(NOT result EQUAL 0 OR NOT version STREQUAL "musternetz ${VERSION}\n")
  message(FATAL_ERROR "installed program, --version: exit ${result}, '${version}'")
endif()

file(SHA256 "${STAGE}${prefix}/share/man/man1/musternetz.1" installedPage)
file(SHA256 "${SOURCE}/doc/musternetz.1" sourcePage)
if(NOT installedPage STREQUAL sourcePage)
  message(FATAL_ERROR "the installed manual page differs from doc/musternetz.1")
endif()
file(REMOVE_RECURSE "${STAGE}")
