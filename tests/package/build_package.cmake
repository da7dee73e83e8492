# cmake -DSOURCE_DIR=<root> -DTREE=<dir> -P build_package.cmake
# Makes the Debian package as a player does, with the package preset, but in
# TREE: a tree of its own below the test build. Under umask 077, which once
# made every directory of the package 0700.
execute_process(COMMAND sh -c "umask 077 && exec \"$@\"" umask ${CMAKE_COMMAND} -S ${SOURCE_DIR}
                        --preset package -B ${TREE} COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND sh -c "umask 077 && exec \"$@\"" umask ${CMAKE_COMMAND} --build ${TREE}
                        --target package COMMAND_ERROR_IS_FATAL ANY)
