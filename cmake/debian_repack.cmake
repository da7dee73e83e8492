# Run by cpack on the package it made (CPACK_POST_BUILD_SCRIPTS): packed
# again by dpkg-deb, as the source package's are. cpack's own archive gives
# its members the time of the build and modes after the builder's umask;
# dpkg-deb gives them SOURCE_DATE_EPOCH and fixed modes, so that two builds
# agree byte for byte.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  set(tree ${package}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb --raw-extract ${package} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build ${tree} ${package}.new
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(RENAME ${package}.new ${package})
  file(REMOVE_RECURSE ${tree})
endforeach()
