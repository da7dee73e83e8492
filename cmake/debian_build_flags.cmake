# The compiler and linker flags Debian builds its packages with, every
# hardening feature on (fortified functions, stack protector, read-only
# relocations bound at start), as dpkg-buildflags gives them here: exactly
# those, as the source package's build takes them, with no build type's
# flags after them (CMake's Release would put -O3 behind Debian's -O2).
if(NOT CMAKE_BUILD_TYPE STREQUAL "None")
  message(FATAL_ERROR "KAMREL_DEBIAN_PACKAGE builds with dpkg-buildflags' flags alone: "
                      "CMAKE_BUILD_TYPE=None, not ${CMAKE_BUILD_TYPE}")
endif()
find_program(KAMREL_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
foreach(kind CXXFLAGS CPPFLAGS LDFLAGS)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            ${KAMREL_DPKG_BUILDFLAGS} --get ${kind}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE debian_${kind} OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endforeach()
set(CMAKE_CXX_FLAGS "${debian_CXXFLAGS} ${debian_CPPFLAGS}")
# Debian's flags map the source tree's path, in which the build tree may lie
# anywhere; its path, in the debugging data, would make the program's build
# id tell two build trees apart.
add_compile_options(-ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
set(CMAKE_EXE_LINKER_FLAGS "${debian_LDFLAGS}")
