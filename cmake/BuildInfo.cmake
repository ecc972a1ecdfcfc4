# The commit id of the build, for internal-error reports. Outside a git checkout
# the fixed fallback of 40 zeros stands in.
set(TALVO_COMMIT_ID "0000000000000000000000000000000000000000")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse HEAD
                  WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
                  OUTPUT_VARIABLE _talvo_head
                  OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE _talvo_git_rc
                  ERROR_QUIET)
  if(_talvo_git_rc EQUAL 0 AND _talvo_head MATCHES "^[0-9a-f]+$")
    set(TALVO_COMMIT_ID "${_talvo_head}")
  endif()
endif()
configure_file("${CMAKE_SOURCE_DIR}/cmake/BuildInfo.cpp.in"
               "${CMAKE_BINARY_DIR}/generated/BuildInfo.cpp" @ONLY)
