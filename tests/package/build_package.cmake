# cmake -DSOURCE_DIR=<root> -DTREE=<dir> -P build_package.cmake
# Makes the Debian package as a player does, with the package preset, but in
# TREE: a tree of its own below the test build.
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} --preset package -B ${TREE}
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${TREE} --target package COMMAND_ERROR_IS_FATAL ANY)
