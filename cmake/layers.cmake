# Each library sees its own folder's headers and, through the libraries it
# links, those of the layers below it -- nothing above. A library's include
# directory is a tree of links to exactly its own headers, so an include of a
# higher layer fails to compile instead of waiting for a reader to notice.

# The floors, lowest first, each a list of rooms (a room is a folder that
# is one library). A room may include the rooms on the floors below its
# own, never one on its own floor or above; the test `floors` looks for the
# headers of every room from every other.
set(KAMREL_FLOORS
  "base"
  "platform/host"
  "platform/machine"
  "platform/recording platform/devices platform/devices/raster platform/devices/sdl platform/backends/headless"
  "platform/devices/audio platform/devices/font platform/devices/presenter"
  "platform/backends/terminal platform/backends/desktop platform/backends/web platform/backends/lockstep"
  "screen"
  "windows"
  "toolkit"
  "game"
  "game/partner"
  "program")

# The number of the floor `folder` stands on, in `out`.
function(kamrel_floor_of folder out)
  set(number 0)
  foreach(floor ${KAMREL_FLOORS})
    string(REPLACE " " ";" rooms "${floor}")
    if(folder IN_LIST rooms)
      set(${out} ${number} PARENT_SCOPE)
      return()
    endif()
    math(EXPR number "${number} + 1")
  endforeach()
  message(FATAL_ERROR "${folder} stands on no floor: give it one in cmake/layers.cmake")
endfunction()

function(kamrel_layer_headers target folder)
  kamrel_floor_of(${folder} floor)
  set(tree ${PROJECT_BINARY_DIR}/layers/${target})
  file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/${folder}
       ${PROJECT_SOURCE_DIR}/${folder}/*.h)
  file(REMOVE_RECURSE ${tree})
  file(MAKE_DIRECTORY ${tree}/${folder})
  foreach(header ${headers})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder}/${header} ${tree}/${folder}/${header} SYMBOLIC)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${tree})
    set(includes "$<TARGET_PROPERTY:${target},INTERFACE_INCLUDE_DIRECTORIES>")
  else()
    target_include_directories(${target} PUBLIC ${tree})
    set(includes "$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>")
  endif()
  # What the room's own sources are compiled with, for the test `floors`
  # (written here, where every target the room links is in sight).
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/floors/${target}.flags
       CONTENT "$<$<BOOL:${includes}>:\"-I$<JOIN:${includes},\"\n\"-I>\">\n")
  set_target_properties(${target} PROPERTIES KAMREL_ROOM ${folder} KAMREL_FLOOR ${floor}
                                             KAMREL_HEADERS "${headers}")
  set_property(GLOBAL APPEND PROPERTY KAMREL_ROOMS ${target})
endfunction()

# For the test `floors`: beside each room's include directories, a source
# that stops the compiler where it finds a header of a room not below it.
function(kamrel_floor_probes)
  set(dir ${PROJECT_BINARY_DIR}/floors)
  get_property(rooms GLOBAL PROPERTY KAMREL_ROOMS)
  foreach(room ${rooms})
    get_target_property(folder ${room} KAMREL_ROOM)
    get_target_property(floor ${room} KAMREL_FLOOR)
    get_target_property(own ${room} KAMREL_HEADERS)
    list(GET own 0 first)
    set(text "#if !__has_include(\"${folder}/${first}\")\n")
    string(APPEND text "#error \"${folder} does not see its own headers\"\n#endif\n")
    foreach(other ${rooms})
      get_target_property(other_floor ${other} KAMREL_FLOOR)
      if(other STREQUAL room OR other_floor LESS floor)
        continue()
      endif()
      get_target_property(other_folder ${other} KAMREL_ROOM)
      get_target_property(other_headers ${other} KAMREL_HEADERS)
      foreach(header ${other_headers})
        string(APPEND text "#if __has_include(\"${other_folder}/${header}\")\n")
        string(APPEND text "#error \"${folder} sees ${other_folder}/${header}, "
                           "and ${other_folder} is not below it\"\n#endif\n")
      endforeach()
    endforeach()
    file(CONFIGURE OUTPUT ${dir}/${room}.cpp CONTENT "${text}" @ONLY)
  endforeach()
endfunction()
