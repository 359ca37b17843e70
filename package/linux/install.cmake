# Installing on Linux, and the Debian package: the two programs, their
# manual pages, a desktop entry that offers zkrupdate in "Open with" for the
# MIME type of .zkr files, and the README with the user's documents.
#   cmake --install build --prefix /usr/local
#   cmake --build build --target package    -> zkrupdate_<version>_amd64.deb
include(GNUInstallDirs)

set(ZKR_PACKAGE_MAINTAINER "The zkrupdate developers <zkrupdate@example.org>"
    CACHE STRING "Maintainer field of the Debian package: NAME <ADDRESS>")

install(TARGETS zkrupdate zkrinfo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Debian wants manual pages and changelogs compressed, without a time stamp
# that would make each build differ; man reads them either way.
find_program(ZKR_GZIP gzip REQUIRED)
set(zkr_gzipped)
function(zkr_gzip_configured source name)
  set(plain ${CMAKE_CURRENT_BINARY_DIR}/package/${name})
  configure_file(${source} ${plain} @ONLY)
  add_custom_command(OUTPUT ${plain}.gz
                     COMMAND ${ZKR_GZIP} -9nkf ${plain}
                     DEPENDS ${plain} VERBATIM)
  set(zkr_gzipped ${zkr_gzipped} ${plain}.gz PARENT_SCOPE)
endfunction()
# The manual pages' DIAGNOSTICS come from the one list of messages.
include(${CMAKE_CURRENT_LIST_DIR}/../messages.cmake)
zkr_read_messages(${PROJECT_SOURCE_DIR}/docs/messages.md)
zkr_gzip_configured(${CMAKE_CURRENT_LIST_DIR}/../man/zkrupdate.1.in zkrupdate.1)
zkr_gzip_configured(${CMAKE_CURRENT_LIST_DIR}/../man/zkrinfo.1.in zkrinfo.1)
zkr_gzip_configured(${CMAKE_CURRENT_LIST_DIR}/changelog.in changelog)
add_custom_target(zkr_compressed_docs ALL DEPENDS ${zkr_gzipped})

set(zkr_built ${CMAKE_CURRENT_BINARY_DIR}/package)
install(FILES ${zkr_built}/zkrupdate.1.gz ${zkr_built}/zkrinfo.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/zkrupdate.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/zkrupdate.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME zkrupdate)
# CMAKE_INSTALL_DOCDIR is share/doc/zkrupdate: the README and the guides
# side by side there, with links that work where they lie.
include(${CMAKE_CURRENT_LIST_DIR}/installed_docs.cmake)
zkr_installed_docs(${zkr_built}/doc zkr_docs)
install(FILES ${zkr_docs}
              ${CMAKE_CURRENT_LIST_DIR}/copyright
              ${zkr_built}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
# Outside a clone (a source tarball) only a given SOURCE_DATE_EPOCH holds the
# time stamps still.
find_program(ZKR_GIT git)
configure_file(${CMAKE_CURRENT_LIST_DIR}/source_date.cmake.in
               ${zkr_built}/source_date.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${zkr_built}/source_date.cmake)
set(CPACK_PACKAGE_NAME zkrupdate)
set(CPACK_PACKAGE_VENDOR "the zkrupdate developers")
set(CPACK_PACKAGE_CONTACT "${ZKR_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "upgrades ZKR sound archives from v130 or v140 to v150")
# CPack puts the summary first and indents these lines under it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"zkrupdate converts one ZKR sound archive (.zkr) from the beta layouts v130
or v140 to the current layout v150, in place, and keeps the original beside
it with .bak appended to its name. File managers offer it to open .zkr
files with; it runs in a terminal and waits for Enter at the end.

zkrinfo lists what v130, v140 and v150 archives hold, or checks them
against their layout, as text or as JSON. It never writes to them.")
include(CPack)
