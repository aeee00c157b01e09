# zyr_build_info(<output header> <version>)
# Writes the constants of a program's start-up banner: version, build number (commit
# count), branch, commit and dates, fixed when the program is built.
function(zyr_build_info output version)
  set(ZYR_VERSION_NO ${version})
  set(ZYR_BUILD_NO 0)
  set(ZYR_GIT_BRANCH unknown)
  set(ZYR_GIT_SHA 0000000000000000000000000000000000000000)
  string(TIMESTAMP ZYR_BUILD_DATE "%d.%m.%Y")
  set(ZYR_VERSION_DATE ${ZYR_BUILD_DATE})
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-list --count HEAD WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                    OUTPUT_VARIABLE out RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(rc EQUAL 0)
      set(ZYR_BUILD_NO ${out})
    endif()
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --abbrev-ref HEAD WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                    OUTPUT_VARIABLE out RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(rc EQUAL 0)
      set(ZYR_GIT_BRANCH ${out})
    endif()
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse HEAD WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                    OUTPUT_VARIABLE out RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(rc EQUAL 0)
      set(ZYR_GIT_SHA ${out})
    endif()
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%cd --date=format:%d.%m.%Y
                    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                    OUTPUT_VARIABLE out RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(rc EQUAL 0)
      set(ZYR_VERSION_DATE ${out})
    endif()
  endif()
  configure_file(${CMAKE_SOURCE_DIR}/cmake/BuildInfo.h.in ${output} @ONLY)
endfunction()
