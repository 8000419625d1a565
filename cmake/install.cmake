# Installation (GNUInstallDirs), man pages and the Debian package.
#
#   bin/pelagrin, bin/pelagrin-cli
#   ${LIBDIR}/pelagrin/filters/    pgr-filter-host and the filter libraries; the
#                                  programs find it relative to their own folder
#   share/applications/pelagrin.desktop, share/icons/hicolor/scalable/apps/pelagrin.svg,
#   share/metainfo/, share/man/man1/, bash and zsh completion for pelagrin-cli
#
# GNUInstallDirs and PGR_FILTERS_FROM_BIN are set up in the top CMakeLists.txt
# before the targets; this file comes after them.

set(PGR_FILTER_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/pelagrin/filters)

install(TARGETS pelagrin-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET pelagrin)
  install(TARGETS pelagrin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(TARGETS pgr-filter-host RUNTIME DESTINATION ${PGR_FILTER_INSTALL_DIR})
# Every filter library the build makes (each plugins/ folder but the helper's).
get_property(pgr_plugin_dirs DIRECTORY ${PROJECT_SOURCE_DIR}/plugins PROPERTY SUBDIRECTORIES)
foreach(dir ${pgr_plugin_dirs})
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "MODULE_LIBRARY")
      install(TARGETS ${t} LIBRARY DESTINATION ${PGR_FILTER_INSTALL_DIR})
    endif()
  endforeach()
endforeach()

set(PGR_DIST ${PROJECT_SOURCE_DIR}/dist)
if(TARGET pelagrin)
  install(FILES ${PGR_DIST}/pelagrin.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PGR_DIST}/pelagrin.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${PGR_DIST}/org.pelagrin.Pelagrin.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()
install(FILES ${PGR_DIST}/completion/pelagrin-cli.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME pelagrin-cli)
# Debian's zsh reads vendor-completions below /usr, site-functions elsewhere.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(PGR_ZSH_DIR ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
else()
  set(PGR_ZSH_DIR ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
endif()
install(FILES ${PGR_DIST}/completion/_pelagrin-cli DESTINATION ${PGR_ZSH_DIR})

# Man pages: a hand-written page around each program's own --help.
set(PGR_MAN_DIR ${CMAKE_BINARY_DIR}/man)
set(pgr_man_programs pelagrin-cli)
if(TARGET pelagrin)
  list(APPEND pgr_man_programs pelagrin)
endif()
set(pgr_man_pages)
foreach(program ${pgr_man_programs})
  set(page ${PGR_MAN_DIR}/${program}.1)
  add_custom_command(
    OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PGR_MAN_DIR}
    COMMAND sh ${PGR_DIST}/man/gen-man.sh ${PGR_DIST}/man/${program}.1.in $<TARGET_FILE:${program}> ${page}
            ${PROJECT_VERSION}
    DEPENDS ${program} ${PGR_DIST}/man/${program}.1.in ${PGR_DIST}/man/gen-man.sh
    COMMENT "Writing the man page ${program}.1"
    VERBATIM)
  list(APPEND pgr_man_pages ${page})
endforeach()
add_custom_target(pgr_man_pages ALL DEPENDS ${pgr_man_pages})
install(FILES ${pgr_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The Debian package (make deb): run-time dependencies from the libraries the
# programs and filters link (dpkg-shlibdeps).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pelagrin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Pelagrin developers")
set(CPACK_PACKAGE_CONTACT "The Pelagrin developers <pelagrin@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "search files, search text inside files, find duplicate files")
set(CPACK_PACKAGE_DESCRIPTION
    "Pelagrin is a desktop disk utility: search files by name, size, date and attributes, also inside archives; search text inside files and documents (PDF, XLS) with the found lines; find duplicate files by content or name. The command-line program pelagrin-cli runs the same searches for scripts.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
