# cmake -DSOURCE_DIR=<root> -DOUTPUT=<header> -P build_id.cmake
# Writes KAMREL_BUILD_ID, a hash of what decides the program's behaviour
# (its sources and the data it reads), into the header, and leaves the
# header alone when it would not change. Nothing of the compiler or the
# machine goes in: the host's program and the page built from the same
# sources name the same build, and the hash of the page each second checks
# that they compute the same game.
include(${CMAKE_CURRENT_LIST_DIR}/build_id_sources.cmake)
kamrel_build_id_sources(sources ${SOURCE_DIR})
set(digests "")
foreach(source ${sources})
  file(SHA256 ${source} digest)
  file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
  string(APPEND digests "${name}:${digest};")
endforeach()
string(SHA256 id "${digests}")
string(SUBSTRING ${id} 0 12 id)
set(text "#define KAMREL_BUILD_ID \"${id}\"\n")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
