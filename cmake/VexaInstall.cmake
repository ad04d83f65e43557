# What `cmake --install` puts where (GNUInstallDirs, so --prefix and DESTDIR work as usual):
#   bin/                     the programs (cmake/VexaPrograms.cmake)
#   share/man/man1/          their manual pages
#   share/doc/vexa-lab/      README.md, the examples and the copyright file
# Nothing in the installed programs refers back to the source or build tree. The manual pages'
# rule is in man/CMakeLists.txt.

install(TARGETS ${VEXA_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The Debian package: `make package` gives vexa-lab_<version>_<arch>.deb, installing under /usr.
set(CPACK_PACKAGE_NAME ${VEXA_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vexa lab maintainers")
set(CPACK_PACKAGE_CONTACT
    "Vexa lab maintainers <maintainers@users.noreply.c-seed-97da6bdc.example>")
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
include(CPack)
