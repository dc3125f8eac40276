# Writes the build number (the commit count and short hash of the checkout being built)
# into OUTPUT, touching the file only when the number changed, so that a build after a
# new commit recompiles only what shows the number. Run with
#   cmake -DSOURCE_DIR=<checkout> -DOUTPUT=<header> -P BuildNumber.cmake
set(build "")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-list --count HEAD WORKING_DIRECTORY ${SOURCE_DIR}
    OUTPUT_VARIABLE count RESULT_VARIABLE counted OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short HEAD WORKING_DIRECTORY ${SOURCE_DIR}
    OUTPUT_VARIABLE hash RESULT_VARIABLE hashed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(counted EQUAL 0 AND hashed EQUAL 0 AND count MATCHES "^[0-9]+$" AND hash MATCHES "^[0-9a-f]+$")
    set(build "${count}-${hash}")
  endif()
endif()
set(content "// Generated at build time by cmake/BuildNumber.cmake.\n#define VELMORA_BUILD \"${build}\"\n")
set(old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL content)
  file(WRITE ${OUTPUT} "${content}")
endif()
