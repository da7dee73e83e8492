# Run by cpack on the package's tree before it packs it
# (CPACK_PRE_BUILD_SCRIPTS): every directory 0755 and every file 0644, or
# 0755 where its owner may run it, whatever the builder's umask made of
# them; a directory of 0700 in the package would hide what later packages
# put into it.
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(entry IN LISTS entries)
  if(IS_SYMLINK ${entry})
    continue()
  endif()
  if(IS_DIRECTORY ${entry})
    file(CHMOD ${entry} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                    WORLD_READ WORLD_EXECUTE)
    continue()
  endif()
  execute_process(COMMAND test -x ${entry} RESULT_VARIABLE not_executable)
  if(not_executable)
    file(CHMOD ${entry} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  else()
    file(CHMOD ${entry} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                    WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
