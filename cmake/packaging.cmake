# What `cmake --install` puts under the prefix, and the Debian package CPack builds from it:
# the two programs, their manual pages, and in share/doc/tessaly the README, the copyright
# file (which carries the license) and the package's changelog. Nothing else is installed (no
# test programs, no sample saved-game maker); the install test holds the package to that list.

include(GNUInstallDirs)

set(TESSALY_PACKAGE_NAME tessaly)
# The Debian revision: the package is not native, so its changelog is changelog.Debian.gz.
set(TESSALY_PACKAGE_RELEASE 1)
set(TESSALY_PACKAGE_VERSION ${PROJECT_VERSION}-${TESSALY_PACKAGE_RELEASE})
set(CPACK_PACKAGE_CONTACT "Seed 6ae9c9ef maintainers <maintainers@users.noreply.c-seed-6ae9c9ef.example>")

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS tessaly brimlow RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (`--strip`, and the package) also drops the compiler's .comment and .note
# sections, as Debian strips its programs.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(program tessaly brimlow)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()")

# Compressed files go in as Debian wants them: gzip -9 with no name and no time stamp in the
# header, so that two builds of one source give the same bytes.
find_program(TESSALY_GZIP gzip REQUIRED)
function(tessaly_gzip source output)
  execute_process(COMMAND ${TESSALY_GZIP} -9 -n -c ${source} OUTPUT_FILE ${output}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${source} failed: ${status}")
  endif()
endfunction()

# The manual pages get the version filled in and go in compressed, as man(1) expects them
# under share/man; configure_file makes a changed page re-run the configure step.
foreach(page tessaly.1 brimlow.1)
  set(staged ${PROJECT_BINARY_DIR}/man/${page})
  configure_file(${PROJECT_SOURCE_DIR}/man/${page} ${staged} @ONLY)
  tessaly_gzip(${staged} ${staged}.gz)
  install(FILES ${staged}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

set(CMAKE_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${TESSALY_PACKAGE_NAME})
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The copyright file in Debian's machine-readable format, with the license text of LICENSE:
# the holder from its "Copyright (c)" line, the body from "Permission" on, each line indented
# by one space and an empty line written as " .".
# A changed LICENSE or changelog re-runs the configure step.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/packaging/changelog)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license_text)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" _ "${license_text}")
set(TESSALY_COPYRIGHT ${CMAKE_MATCH_1})
string(FIND "${license_text}" "Permission" body_start)
if(NOT TESSALY_COPYRIGHT OR body_start LESS 0)
  message(FATAL_ERROR "LICENSE has no \"Copyright (c)\" line or no \"Permission\" paragraph")
endif()
string(SUBSTRING "${license_text}" ${body_start} -1 license_body)
string(STRIP "${license_body}" license_body)
string(REPLACE "\n" "\n " license_body " ${license_body}")
string(REPLACE "\n \n" "\n .\n" TESSALY_LICENSE_BODY "${license_body}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${PROJECT_BINARY_DIR}/packaging/copyright
               @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The changelog's newest entry must be this version, or the package would contradict it.
set(changelog ${PROJECT_SOURCE_DIR}/packaging/changelog)
file(STRINGS ${changelog} changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^${TESSALY_PACKAGE_NAME} \\(${TESSALY_PACKAGE_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog begins with \"${changelog_head}\": its newest entry "
                      "must be for version ${TESSALY_PACKAGE_VERSION}")
endif()
tessaly_gzip(${changelog} ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package: `cpack -G DEB` in the build folder (or the release package preset).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${TESSALY_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Seed 6ae9c9ef maintainers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "unit editor for saved games, and a pinball ball-count patcher")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TESSALY_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
# Tools for games' files, not games: Debian's games section is for packages with a game in it.
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The programs go in without their symbol tables; a debugger wants a build of its own.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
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
