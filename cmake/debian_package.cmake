# The Debian package, made by cpack -G DEB in a tree of the package preset:
# the program laid out as a Debian game (the preset sets /usr, games/ and
# share/games/), stripped, the manual page and the changelog compressed as
# policy asks, the copyright file, and dependencies from dpkg-shlibdeps.
find_program(KAMREL_GZIP gzip REQUIRED)
find_program(KAMREL_STRIP strip REQUIRED)
set(debian_dir ${PROJECT_BINARY_DIR}/debian)

# Best compression and no time stamp, so that two builds agree.
set(debian_documents "")
foreach(pair "doc/kamrel.6;kamrel.6.gz" "doc/debian/changelog;changelog.Debian.gz")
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
configure_file(doc/debian/copyright.in ${debian_dir}/copyright @ONLY)

install(FILES ${debian_dir}/kamrel.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${debian_dir}/copyright ${debian_dir}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES doc/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        RENAME kamrel)
# As Debian's own packages are stripped: no symbols, no compiler notes.
install(CODE "
  execute_process(COMMAND ${KAMREL_STRIP} --remove-section=.comment --remove-section=.note
                          --strip-unneeded
                          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/kamrel\"
                  COMMAND_ERROR_IS_FATAL ANY)")

# What the program uses without linking it, for cmake/debian_recommends.cmake:
# the window's fonts, and the libraries it loads when it runs (SDL2 for the
# sound and the window, zlib for the window's packed font).
set(run_time_libraries "")
if(KAMREL_SDL2)
  list(APPEND run_time_libraries libSDL2-2.0.so.0)
endif()
if(TARGET kamrel_desktop)
  list(APPEND run_time_libraries libz.so.1)
endif()
set(CPACK_KAMREL_RUN_TIME_LIBRARIES "")
foreach(library ${run_time_libraries})
  string(MAKE_C_IDENTIFIER ${library} name)
  find_library(KAMREL_RUN_TIME_${name} NAMES ${library})
  if(KAMREL_RUN_TIME_${name})
    list(APPEND CPACK_KAMREL_RUN_TIME_LIBRARIES ${KAMREL_RUN_TIME_${name}})
  endif()
endforeach()
file(GENERATE OUTPUT ${debian_dir}/program.txt CONTENT "$<TARGET_FILE:kamrel>")
set(CPACK_KAMREL_PROGRAM_FILE ${debian_dir}/program.txt)
set(CPACK_KAMREL_FONT_LIST ${KAMREL_DESKTOP_DIR}/font_files.txt)
set(CPACK_KAMREL_READELF ${CMAKE_READELF})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/debian_recommends.cmake)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kamrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KAMREL_PACKAGE_REVISION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KAMREL_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${KAMREL_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The prefix stays /usr while installing into the package's tree, so the
# menu entry names /usr/games/kamrel.
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "falling-block game with two pieces at once, one for each hand")
set(CPACK_PACKAGE_DESCRIPTION "\
KAMREL is a falling-block game for the text screen of the PC era. Two
pieces fall at the same time, side by side, in one well, and each hand
steers one of them; each piece is in the other's way. Full rows vanish,
several at once earn a bonus, and the level and the speed rise with the
points. After each game a tune plays and the Top Twenty take the
player's name. All of its texts are German.

It plays in any terminal of 80 x 25 characters or more, or, from the
desktop's menu, in a window of its own drawn as the VGA text screen drew
it.")
include(CPack)
