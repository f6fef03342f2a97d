# Installation and the Debian package: the three programs, their manual
# pages and an example board description.
include(GNUInstallDirs)

install(TARGETS pelko pelko-boardmaker pelko-dsz RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Manual pages are installed compressed, as Debian keeps them.
set(PELKO_MAN_PAGES pelko pelko-boardmaker pelko-dsz)
set(PELKO_MAN_GZ)
foreach(page ${PELKO_MAN_PAGES})
  set(gz ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/man/${page}.1 > ${gz}
    DEPENDS ${CMAKE_SOURCE_DIR}/man/${page}.1 VERBATIM)
  list(APPEND PELKO_MAN_GZ ${gz})
endforeach()
add_custom_target(pelko-man ALL DEPENDS ${PELKO_MAN_GZ})
install(FILES ${PELKO_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES doc/example-board.txt doc/PELKO.CFG.example README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pelko)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Pelko")
set(CPACK_PACKAGE_CONTACT "Pelko maintainers <pelko@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "File-transfer door for PCBoard-compatible BBSes")
set(CPACK_PACKAGE_DESCRIPTION
    "A PCBoard file-transfer door running natively on Linux: file listings and scans, downloads and uploads through an external protocol driver (a DSZ stand-in built on lrzsz is included), archive listings, conferences and the sysop's console with a status line.")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps finds every library the programs link (libzip, liblhasa,
# libarchive, the C++ runtime) and names the packages that hold them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "lrzsz")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "arc, unzip")
set(CPACK_PACKAGE_INSTALL_DIRECTORY pelko)
set(CPACK_STRIP_FILES ON)
include(CPack)
