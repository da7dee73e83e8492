# Read by cpack before it makes the package (CPACK_PROJECT_CONFIG_FILE):
# the package recommends what the program uses without linking it, which
# dpkg-shlibdeps cannot see, by the packages that hold those files here.
# Given by the package's configuration: CPACK_KAMREL_FONT_LIST, the file
# that names the window's fonts; CPACK_KAMREL_PROGRAM_FILE, the file that
# names the built program; CPACK_KAMREL_RUN_TIME_LIBRARIES, the libraries it
# may load when it runs, recommended where it does not link them.
file(STRINGS ${CPACK_KAMREL_FONT_LIST} files)
file(READ ${CPACK_KAMREL_PROGRAM_FILE} program)
execute_process(COMMAND ${CPACK_KAMREL_READELF} --dynamic ${program} OUTPUT_VARIABLE linked
                COMMAND_ERROR_IS_FATAL ANY)
foreach(library ${CPACK_KAMREL_RUN_TIME_LIBRARIES})
  get_filename_component(name ${library} NAME)
  string(FIND "${linked}" "[${name}]" at)
  if(at LESS 0)
    list(APPEND files ${library})
  endif()
endforeach()

set(packages "")
foreach(file ${files})
  execute_process(COMMAND dpkg-query --search ${file} OUTPUT_VARIABLE owner RESULT_VARIABLE failed
                  ERROR_QUIET)
  # Debian 12's packages may list a file of /usr/lib under /lib, the same directory.
  if(failed AND file MATCHES "^/usr(/lib/.*)")
    execute_process(COMMAND dpkg-query --search ${CMAKE_MATCH_1} OUTPUT_VARIABLE owner
                    RESULT_VARIABLE failed ERROR_QUIET)
  endif()
  if(failed OR NOT owner MATCHES "^([^:, ]+)")
    message(FATAL_ERROR "${file}, which the program reads, belongs to no package here")
  endif()
  list(APPEND packages ${CMAKE_MATCH_1})
endforeach()
list(REMOVE_DUPLICATES packages)
list(JOIN packages ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS)
