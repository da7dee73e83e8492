# The Debian package, made by cpack -G DEB in a tree of the package preset:
# the program laid out as the source package in debian/ lays it out (the
# preset sets /usr, games/ and share/games/), stripped, the manual page and
# the changelog compressed as policy asks, the copyright file from debian/,
# and dependencies from dpkg-shlibdeps.
find_program(KAMREL_GZIP gzip REQUIRED)
find_program(KAMREL_STRIP strip REQUIRED)
set(debian_dir ${PROJECT_BINARY_DIR}/debian)

# Best compression and no time stamp, so that two builds agree.
set(debian_documents "")
# The changelog of a native package is changelog.gz.
foreach(pair "doc/kamrel.6;kamrel.6.gz" "debian/changelog;changelog.gz")
  list(GET pair 0 source)
  list(GET pair 1 target)
  add_custom_command(
    OUTPUT ${debian_dir}/${target}
    COMMAND sh -c "${KAMREL_GZIP} -9nc \"$1\" > \"$2\"" gzip ${PROJECT_SOURCE_DIR}/${source}
            ${debian_dir}/${target}
    DEPENDS ${PROJECT_SOURCE_DIR}/${source} VERBATIM)
  list(APPEND debian_documents ${debian_dir}/${target})
endforeach()
add_custom_target(debian_documents ALL DEPENDS ${debian_documents})

install(FILES ${debian_dir}/kamrel.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES debian/copyright ${debian_dir}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
# As Debian's own packages are stripped: no symbols, no compiler notes.
install(CODE "
  execute_process(COMMAND ${KAMREL_STRIP} --remove-section=.comment --remove-section=.note
                          --strip-unneeded
                          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/kamrel\"
                  COMMAND_ERROR_IS_FATAL ANY)")

# Without SOURCE_DATE_EPOCH, the files' times are the last commit's.
set(CPACK_KAMREL_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/debian_source_date.cmake)
# An install makes its directories as the umask lets it; cpack's archive
# takes the umask and the time of day too.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian_file_modes.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian_repack.cmake)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kamrel)
set(CPACK_PACKAGE_VERSION ${KAMREL_PACKAGE_VERSION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KAMREL_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION ${KAMREL_DEBIAN_SECTION})
set(CPACK_DEBIAN_PACKAGE_PRIORITY ${KAMREL_DEBIAN_PRIORITY})
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "${KAMREL_DEBIAN_RECOMMENDS}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${KAMREL_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The prefix stays /usr while installing into the package's tree, so the
# menu entry names /usr/games/kamrel.
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${KAMREL_DEBIAN_SUMMARY}")
set(CPACK_PACKAGE_DESCRIPTION "${KAMREL_DEBIAN_DESCRIPTION}")
include(CPack)
