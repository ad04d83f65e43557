# What `cmake --install` puts where (GNUInstallDirs, so --prefix and DESTDIR work as usual):
#   bin/                     the programs (cmake/VexaPrograms.cmake)
#   share/man/man1/          their manual pages
#   share/doc/vexa-lab/      README.md, the examples, the copyright file and the changelog
# Nothing in the installed programs refers back to the source or build tree. The manual pages
# are made in man/CMakeLists.txt.

# The install makes its folders with mkdir, which the umask narrows (0700 under umask 077, and
# other users could not run the programs). The first rule notes which folders on the way to the
# installed files are missing; the last one opens those the install made to every user (0755).
# Folders that were there before are left as they are.
set(vexa_folders ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR}/man1
    ${CMAKE_INSTALL_DOCDIR}/examples)
install(CODE "set(vexa_folders \"${vexa_folders}\")")
install(CODE [[
  set(vexa_made_folders "")
  foreach(folder IN LISTS vexa_folders)
    if(IS_ABSOLUTE "${folder}")
      set(path "$ENV{DESTDIR}${folder}")
    else()
      set(path "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${folder}")
    endif()
    # Install scripts run without the project's policies: no IN_LIST here.
    while(NOT EXISTS "${path}")
      list(FIND vexa_made_folders "${path}" known)
      if(NOT known EQUAL -1)
        break()
      endif()
      list(APPEND vexa_made_folders "${path}")
      get_filename_component(path "${path}" DIRECTORY)
    endwhile()
  endforeach()
]])

install(TARGETS ${VEXA_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${VEXA_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The changelog, compressed as Debian wants it: gzip -n, so that every build gives the same bytes.
find_program(VEXA_GZIP gzip)
if(VEXA_GZIP)
  set(vexa_changelog ${CMAKE_BINARY_DIR}/changelog.gz)
  add_custom_command(OUTPUT ${vexa_changelog}
                     COMMAND ${VEXA_GZIP} -n -9 -c ${PROJECT_SOURCE_DIR}/packaging/changelog
                             > ${vexa_changelog}
                     DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog VERBATIM)
  add_custom_target(changelog ALL DEPENDS ${vexa_changelog})
  add_dependencies(programs changelog)
  install(FILES ${vexa_changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  install(FILES packaging/changelog DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

install(CODE [[
  foreach(path IN LISTS vexa_made_folders)
    if(IS_DIRECTORY "${path}")
      file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
           GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endif()
  endforeach()
]])

# The Debian package: `make package` gives vexa-lab_<version>_<arch>.deb, installing under /usr.
set(CPACK_PACKAGE_NAME ${VEXA_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vexa lab maintainers")
# The package's maintainer: VEXA_MAINTAINER when set, else whoever builds it as Debian's tools
# name them (DEBFULLNAME and DEBEMAIL), else the project's contact of packaging/copyright.
set(VEXA_MAINTAINER "" CACHE STRING
    "The package's maintainer, \"Name <address>\" (empty: DEBFULLNAME <DEBEMAIL>, else the project's contact)")
set(vexa_maintainer "${VEXA_MAINTAINER}")
if(vexa_maintainer STREQUAL "" AND NOT "$ENV{DEBEMAIL}" STREQUAL "")
  if(NOT "$ENV{DEBFULLNAME}" STREQUAL "")
    set(vexa_maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
  elseif("$ENV{DEBEMAIL}" MATCHES "<")
    set(vexa_maintainer "$ENV{DEBEMAIL}")
  endif()
endif()
if(vexa_maintainer STREQUAL "")
  file(STRINGS packaging/copyright vexa_maintainer REGEX "^Upstream-Contact: ")
  string(REGEX REPLACE "^Upstream-Contact: " "" vexa_maintainer "${vexa_maintainer}")
endif()
set(CPACK_PACKAGE_CONTACT "${vexa_maintainer}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${vexa_maintainer}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "programs of a machine-organisation lab course")
# The long description names each program with its summary, in a column after the longest name.
set(width 0)
foreach(name ${VEXA_PROGRAMS})
  string(LENGTH ${name} length)
  if(length GREATER width)
    set(width ${length})
  endif()
endforeach()
set(CPACK_PACKAGE_DESCRIPTION
    "Console programs for a laboratory course on machine organisation and\n"
    "low-level programming, for Linux terminals:\n"
    "\n")
foreach(name ${VEXA_PROGRAMS})
  string(LENGTH ${name} length)
  math(EXPR blanks "${width} - ${length} + 2")
  string(REPEAT " " ${blanks} gap)
  list(APPEND CPACK_PACKAGE_DESCRIPTION "  ${name}${gap}${VEXA_PROGRAM_${name}_SUMMARY}\n")
endforeach()
list(APPEND CPACK_PACKAGE_DESCRIPTION
     "\n"
     "The board programs drive the lab board on a parallel printer port, or a\n"
     "virtual board that labboard shows in a second terminal.")
list(JOIN CPACK_PACKAGE_DESCRIPTION "" CPACK_PACKAGE_DESCRIPTION)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# CPack makes the package's own folders with the umask too: every folder of the package is
# opened to 0755 and every file to 0644 or 0755 before it is packed.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/modes.cmake)
include(CPack)
