# Read by cpack before it packs. Every entry gets the time of the sources, not
# of the build, and a zip's local times are written as UTC: the same sources
# then make the same bytes, wherever, whenever and in whatever time zone.
include(${CPACK_INDIRECTION_SOURCE_DIR}/cmake/source_date_epoch.cmake)
source_date_epoch(${CPACK_INDIRECTION_SOURCE_DIR} epoch)
set(ENV{SOURCE_DATE_EPOCH} ${epoch})
set(ENV{TZ} UTC)

# A source package holds the files git tracks, as they are in the work tree
# and with the modes git records: nothing built, nothing untracked. Outside a
# checkout it holds the source tree less the build folders.
if(CPACK_SOURCE_INSTALLED_DIRECTORIES)
  set(source ${CPACK_INDIRECTION_SOURCE_DIR})
  find_program(GIT git)
  if(GIT)
    execute_process(COMMAND ${GIT} -C ${source} ls-files --stage
      OUTPUT_VARIABLE listing RESULT_VARIABLE failed ERROR_QUIET)
  endif()
  if(GIT AND NOT failed)
    set(stage ${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/tracked-sources)
    file(REMOVE_RECURSE ${stage})
    set(read OWNER_READ GROUP_READ WORLD_READ)
    set(run OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
    string(REPLACE "\n" ";" entries "${listing}")
    foreach(entry IN LISTS entries)
      if(entry MATCHES "^(100755|100644) [0-9a-f]+ 0\t(.+)$" AND EXISTS ${source}/${CMAKE_MATCH_2})
        set(file ${CMAKE_MATCH_2})
        set(modes ${read} OWNER_WRITE)
        if(CMAKE_MATCH_1 STREQUAL "100755")
          list(APPEND modes ${run})
        endif()
        get_filename_component(folder ${stage}/${file} DIRECTORY)
        file(MAKE_DIRECTORY ${folder})
        file(COPY_FILE ${source}/${file} ${stage}/${file})
        file(CHMOD ${stage}/${file} PERMISSIONS ${modes})
      endif()
    endforeach()
    set(CPACK_INSTALLED_DIRECTORIES "${stage};/")
    set(CPACK_IGNORE_FILES "")
  else()
    string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" escaped "${source}")
    set(CPACK_IGNORE_FILES "^${escaped}/(build|\\.git)/")
  endif()
endif()
