# The time that stands for a build of these sources: SOURCE_DATE_EPOCH when the
# builder sets it, else the last commit's time in a git checkout, else the time
# CMakeLists.txt was last changed (a source package stamps every file with its
# commit's time, so unpacked it gives that time back).
#
#   source_date_epoch(SOURCE_DIR VAR)
function(source_date_epoch source_dir var)
  if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    set(epoch $ENV{SOURCE_DATE_EPOCH})
  else()
    find_program(GIT git)
    if(GIT)
      execute_process(COMMAND ${GIT} -C ${source_dir} log -1 --format=%ct
        OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
    if(NOT epoch MATCHES "^[0-9]+$")
      file(TIMESTAMP ${source_dir}/CMakeLists.txt epoch "%s" UTC)
      message(STATUS "No commit to date the package by: using the time of CMakeLists.txt")
    endif()
  endif()
  set(${var} ${epoch} PARENT_SCOPE)
endfunction()
