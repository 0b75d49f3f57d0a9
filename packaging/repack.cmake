# Run by cpack once it has made a package, before it copies the package out
# and sums it. The package is made again from its staged files so that its
# bytes say nothing of where, when or by whom it was packed:
# - its entries in byte order of their names (CPack lists them in the order
#   the filesystem hands them over, which differs between filesystems), files
#   only: an archive takes a folder with all it holds, in that same order,
#   and unpacking makes the folders anyway;
# - every entry owned by user and group 0, with no names, whoever packs (GNU
#   tar's --owner, and zip -X, which leaves out the owner's fields);
# - every entry dated by the sources (SOURCE_DATE_EPOCH), a zip's in UTC.
# Without GNU tar or zip, CMake's own archiver makes it, recording the
# packer's user and group.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  file(GLOB_RECURSE entries LIST_DIRECTORIES false RELATIVE ${CPACK_TOPLEVEL_DIRECTORY}
       ${CPACK_TEMPORARY_DIRECTORY}/*)
  list(SORT entries)
  list(JOIN entries "\n" listing)
  set(list_file ${CPACK_TOPLEVEL_DIRECTORY}/entries-in-order.txt)
  file(WRITE ${list_file} "${listing}\n")
  file(REMOVE ${package})
  set(epoch $ENV{SOURCE_DATE_EPOCH})
  if(package MATCHES "\\.zip$" AND CPACK_INDIRECTION_ZIP)
    list(TRANSFORM entries PREPEND ${CPACK_TOPLEVEL_DIRECTORY}/ OUTPUT_VARIABLE staged)
    execute_process(COMMAND touch -d @${epoch} ${staged} RESULT_VARIABLE failed)
    if(NOT failed)
      execute_process(COMMAND ${CPACK_INDIRECTION_ZIP} -X -D -q ${package} -@
                      INPUT_FILE ${list_file} WORKING_DIRECTORY ${CPACK_TOPLEVEL_DIRECTORY}
                      RESULT_VARIABLE failed)
    endif()
  elseif(package MATCHES "\\.tar\\.gz$" AND CPACK_INDIRECTION_GNU_TAR)
    execute_process(COMMAND ${CPACK_INDIRECTION_GNU_TAR} --create --file=- --format=gnu
                            --owner=0 --group=0 --numeric-owner --mtime=@${epoch}
                            --no-recursion --verbatim-files-from --files-from=${list_file}
                    COMMAND gzip -9 -n
                    OUTPUT_FILE ${package} WORKING_DIRECTORY ${CPACK_TOPLEVEL_DIRECTORY}
                    RESULTS_VARIABLE results)
    set(failed NO)
    if(NOT results STREQUAL "0;0")
      set(failed YES)
    endif()
  elseif(package MATCHES "\\.(zip|tar\\.gz)$")
    if(package MATCHES "\\.zip$")
      set(mode cf)
      set(format zip)
    else()
      set(mode cfz)
      set(format paxr)
    endif()
    execute_process(COMMAND ${CPACK_INDIRECTION_CMAKE} -E tar ${mode} ${package} --format=${format}
                            --files-from=${list_file}
                    WORKING_DIRECTORY ${CPACK_TOPLEVEL_DIRECTORY} RESULT_VARIABLE failed)
  else()
    message(FATAL_ERROR "Cannot make ${package} again: not a zip or a tarball")
  endif()
  if(failed)
    message(FATAL_ERROR "Could not make ${package} again with its entries in order")
  endif()
endforeach()
