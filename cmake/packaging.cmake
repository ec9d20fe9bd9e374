# What `cmake --install` puts under the prefix, and the Debian package CPack builds from it:
# the two programs, their manual pages and the README. Nothing else is installed (no test
# programs, no sample saved-game maker); the install test holds the package to that list.

include(GNUInstallDirs)

set(TESSALY_PACKAGE_NAME tessaly)

install(TARGETS tessaly brimlow RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The manual pages get the version filled in and go in compressed, as man(1) expects them
# under share/man. CMake compresses them itself (no gzip program needed); configure_file makes
# a changed page re-run the configure step.
set(man_pages tessaly.1 brimlow.1)
foreach(page ${man_pages})
  set(source ${PROJECT_SOURCE_DIR}/man/${page})
  set(staged ${PROJECT_BINARY_DIR}/man/${page})
  configure_file(${source} ${staged} @ONLY)
  file(ARCHIVE_CREATE OUTPUT ${staged}.gz PATHS ${staged} FORMAT raw
       COMPRESSION GZip COMPRESSION_LEVEL 9 MTIME 0)
  install(FILES ${staged}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

set(CMAKE_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${TESSALY_PACKAGE_NAME})
if(EXISTS ${PROJECT_SOURCE_DIR}/README.md)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# The Debian package: `cpack -G DEB` in the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${TESSALY_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Seed 6ae9c9ef maintainers")
set(CPACK_PACKAGE_CONTACT "Seed 6ae9c9ef maintainers <maintainers@users.noreply.c-seed-6ae9c9ef.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "unit editor for saved games, and a pinball ball-count patcher")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The long description; CPack puts the summary line before it and indents it as the control
# file asks (an empty line becomes " .").
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "tessaly is a full-screen text-mode editor for the military units of a saved
game: pick a civ, list its units, change a unit's type, home city and map
position, delete, duplicate or add units, and look at the occupancy map.
F10 writes the changes back into the saved game in place. With standard
input not a terminal it plays a script of keys, for batch edits.

brimlow asks how many balls a pinball game gives and writes that number
into the game's config.pin in the current directory.")
# Dependencies computed from the binaries by dpkg-shlibdeps (package dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
find_program(TESSALY_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT TESSALY_DPKG_SHLIBDEPS)
  message(STATUS "dpkg-shlibdeps not found (Debian: dpkg-dev): a Debian package would have no Depends")
endif()

include(CPack)
