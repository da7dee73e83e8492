# Read by cpack before it makes the package (CPACK_PROJECT_CONFIG_FILE):
# the time every file of the package carries, so that two builds of one
# source agree. SOURCE_DATE_EPOCH when the builder sets it; else the last
# commit's time; in a tree without git, the newest changelog entry's, as
# dpkg-buildpackage takes it.
if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  return()
endif()
set(epoch "")
if(EXISTS ${CPACK_KAMREL_SOURCE_DIR}/.git)
  execute_process(COMMAND git -C ${CPACK_KAMREL_SOURCE_DIR} log -1 --format=%ct
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT epoch MATCHES "^[0-9]+$")
  execute_process(COMMAND dpkg-parsechangelog -l ${CPACK_KAMREL_SOURCE_DIR}/debian/changelog
                          -STimestamp
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endif()
set(ENV{SOURCE_DATE_EPOCH} ${epoch})
