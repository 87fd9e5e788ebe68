# SPDX-License-Identifier: MIT
# The version lives in CMakeLists.txt's project(); the manual page's title
# line, the Debian changelog and the README's package example repeat it and
# must say the same.
# Run as: cmake -DVERSION=x.y.z -DSOURCE=<tree> -P versions_agree.cmake
file(STRINGS "${SOURCE}/docs/memkite.1" th REGEX "^\\.TH ")
if(NOT th MATCHES "\"MEMKITE ${VERSION}\"")
  message(FATAL_ERROR "docs/memkite.1: the .TH line should name \"MEMKITE ${VERSION}\", it reads: ${th}")
endif()
if(EXISTS "${SOURCE}/debian/changelog")
  file(STRINGS "${SOURCE}/debian/changelog" top LIMIT_COUNT 1)
  if(NOT top MATCHES "^memkite \\(${VERSION}-[0-9]+\\) ")
    message(FATAL_ERROR "debian/changelog: the newest entry should be ${VERSION}-N, it reads: ${top}")
  endif()
endif()
# The README's Debian package example names the package file of this version.
file(STRINGS "${SOURCE}/README.md" debs REGEX "memkite_[0-9.]+-[0-9]+_")
foreach(line IN LISTS debs)
  if(NOT line MATCHES "memkite_${VERSION}-[0-9]+_")
    message(FATAL_ERROR "README.md: the package file should be memkite_${VERSION}-N_..., it reads: ${line}")
  endif()
endforeach()
message(STATUS "version ${VERSION} everywhere")
