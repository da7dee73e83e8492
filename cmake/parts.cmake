# The parts a build can do without: where one is not installed, the build
# leaves out what needs it and says so at the end of configuring, with the
# Debian packages and the part of tools/setup that installs them. With
# KAMREL_EVERY_PART (the test preset's) configuring fails instead, so that
# no suite is quietly missing from a test run.
option(KAMREL_EVERY_PART "Stop configuring where a part of the build or of the tests is missing" OFF)
set_property(GLOBAL PROPERTY kamrel_left_out "")

# kamrel_left_out(WHAT PACKAGES SETUP): WHAT is left out for want of the
# Debian PACKAGES, which `tools/setup SETUP` installs ("" for the first
# README command's bare tools/setup).
function(kamrel_left_out what packages setup)
  set(command "tools/setup")
  if(setup)
    string(APPEND command " ${setup}")
  endif()
  set_property(GLOBAL APPEND PROPERTY kamrel_left_out "${what} (${packages}: ${command})")
endfunction()

# kamrel_programs_needed(WHAT SETUP NAME PACKAGE [NAME PACKAGE]...): the
# programs that tests run, by name and Debian package; a test without one
# skips, or fails where every part is required.
function(kamrel_programs_needed what setup)
  set(args ${ARGN})
  set(missing "")
  while(args)
    list(POP_FRONT args name package)
    string(MAKE_C_IDENTIFIER "KAMREL_PROGRAM_${name}" variable)
    find_program(${variable} ${name})
    if(NOT ${variable})
      list(APPEND missing ${package})
    endif()
  endwhile()
  if(missing)
    list(REMOVE_DUPLICATES missing)
    list(JOIN missing ", " packages)
    kamrel_left_out("${what}" "${packages}" "${setup}")
  endif()
endfunction()

# What was left out, at the end of configuring.
function(kamrel_parts_summary)
  get_property(left_out GLOBAL PROPERTY kamrel_left_out)
  if(NOT left_out)
    message(STATUS "kamrel: every part is built and tested")
    return()
  endif()
  list(JOIN left_out "\n  " lines)
  if(KAMREL_EVERY_PART)
    message(FATAL_ERROR "kamrel: this build needs every part, and these are missing:\n  ${lines}\n"
                        "(a build of what is there: -DKAMREL_EVERY_PART=OFF)")
  endif()
  message(STATUS "kamrel: left out, or skipped by the tests:\n  ${lines}")
endfunction()
