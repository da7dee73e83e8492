# cmake -DCLANG_FORMAT=<program> -DSOURCE_DIR=<root> -P check_format.cmake
# Fails, naming the files, when a source differs from the house style.
set(folders base platform screen windows toolkit game tests bench tools)
set(sources)
foreach(folder ${folders})
  file(GLOB_RECURSE found ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.h)
  list(APPEND sources ${found})
endforeach()
execute_process(COMMAND ${CLANG_FORMAT} --dry-run -Werror ${sources}
                RESULT_VARIABLE result ERROR_VARIABLE diagnostics)
if(NOT result EQUAL 0)
  string(REGEX MATCHALL "[^\n:]+\\.(cpp|h):" files "${diagnostics}")
  list(REMOVE_DUPLICATES files)
  string(REPLACE ";" "\n  " files "${files}")
  message(FATAL_ERROR "Not in the house style (clang-format -i FILE):\n  ${files}")
endif()
