# Configures and builds the web preset (build/web) from the host build's
# tests: cmake -DSOURCE_DIR=... -P build_web.cmake
foreach(step "--preset;web" "--build;--preset;web")
  execute_process(COMMAND ${CMAKE_COMMAND} ${step} WORKING_DIRECTORY ${SOURCE_DIR}
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake ${step} failed")
  endif()
endforeach()
