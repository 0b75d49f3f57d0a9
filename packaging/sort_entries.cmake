# Run by cpack once it has made a package, before it copies the package out
# and sums it. CPack lists a package's entries in the order the filesystem
# hands them over, which differs from one filesystem to the next; here the
# package is made again from its staged files, listed in byte order of their
# names. Folders get no entries of their own, since an archive takes a folder
# with all it holds, in that same filesystem order; unpacking makes them.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.zip$")
    set(mode cf)
    set(format zip)
  elseif(package MATCHES "\\.tar\\.gz$")
    set(mode cfz)
    set(format paxr)
  else()
    message(FATAL_ERROR "Cannot list the entries of ${package} in order: not a zip or a tarball")
  endif()
  file(GLOB_RECURSE entries LIST_DIRECTORIES false RELATIVE ${CPACK_TOPLEVEL_DIRECTORY}
       ${CPACK_TEMPORARY_DIRECTORY}/*)
  list(SORT entries)
  list(JOIN entries "\n" listing)
  set(list_file ${CPACK_TOPLEVEL_DIRECTORY}/entries-in-order.txt)
  file(WRITE ${list_file} "${listing}\n")
  file(REMOVE ${package})
  execute_process(COMMAND ${CPACK_INDIRECTION_CMAKE} -E tar ${mode} ${package} --format=${format}
                          --files-from=${list_file}
                  WORKING_DIRECTORY ${CPACK_TOPLEVEL_DIRECTORY} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "Could not make ${package} again with its entries in order")
  endif()
endforeach()
