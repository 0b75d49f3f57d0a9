# The time that stands for a build of these sources: SOURCE_DATE_EPOCH when the
# builder sets it, else the last commit's time in a git checkout, else the time
# CMakeLists.txt was last changed (a source package stamps every file with its
# commit's time, so unpacked it gives that time back).
#
#   source_date_epoch(SOURCE_DIR VAR)
function(source_date_epoch source_dir var)
  if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    set(epoch $ENV{SOURCE_DATE_EPOCH})
  elseif(EXISTS ${source_dir}/.git)
    # A checkout that another user owns (packing as root, say) is as good as
    # one's own for reading a date: git would otherwise refuse it.
    find_program(GIT git REQUIRED)
    execute_process(COMMAND ${GIT} -c safe.directory=${source_dir} -C ${source_dir}
                            log -1 --format=%ct
      OUTPUT_VARIABLE epoch ERROR_VARIABLE why OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT epoch MATCHES "^[0-9]+$")
      message(FATAL_ERROR "Cannot read the last commit's time in ${source_dir}: ${why}")
    endif()
  else()
    file(TIMESTAMP ${source_dir}/CMakeLists.txt epoch "%s" UTC)
    message(STATUS "No commit to date the package by: using the time of CMakeLists.txt")
  endif()
  set(${var} ${epoch} PARENT_SCOPE)
endfunction()
