# cmake -DPATH=<dir> -DFILES=<file;...> -P no_build_paths.cmake
# Fails when one of FILES holds PATH (the source tree, in which the web
# build lies): a page built in another place would differ.
foreach(file IN LISTS FILES)
  file(STRINGS ${file} texts LENGTH_MINIMUM 8)
  foreach(text IN LISTS texts)
    string(FIND "${text}" "${PATH}" at)
    if(at GREATER_EQUAL 0)
      message(SEND_ERROR "${file} holds ${PATH}: ${text}")
    endif()
  endforeach()
endforeach()
