# The files whose hash is the build's id, sorted by their path in the tree:
# the program's sources, every room, and the data it reads.
function(kamrel_build_id_sources out root)
  set(found)
  # In a build, a file added or removed configures anew.
  set(watch)
  if(NOT CMAKE_SCRIPT_MODE_FILE)
    set(watch CONFIGURE_DEPENDS)
  endif()
  foreach(folder base platform screen windows toolkit game program)
    file(GLOB_RECURSE more ${watch} ${root}/${folder}/*.cpp ${root}/${folder}/*.h)
    list(APPEND found ${more})
  endforeach()
  file(GLOB data ${watch} ${root}/data/*)
  list(APPEND found ${data})
  list(SORT found)
  set(${out} ${found} PARENT_SCOPE)
endfunction()
