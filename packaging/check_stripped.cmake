# Run by a stripping install (cpack, cmake --install --strip) once the program
# is in place: a package must never hold an unstripped program. Where the
# strip CMake found left the symbol table, GNU strip has a go.
if(CMAKE_INSTALL_DO_STRIP)
  include(${CMAKE_CURRENT_LIST_DIR}/../cmake/program_headers.cmake)
  symbol_table(${installed_program} symbols)
  if(symbols STREQUAL "YES" AND gnu_strip)
    message(NOTICE "${strip} left the symbol table in ${installed_program}: stripping it with ${gnu_strip}")
    execute_process(COMMAND ${gnu_strip} ${installed_program})
    symbol_table(${installed_program} symbols)
  endif()
  if(symbols STREQUAL "YES")
    message(FATAL_ERROR "${installed_program} still has its symbol table: the strip failed. "
                        "GNU strip handles static programs: configure with -DINDIRECTION_GNU_STRIP=<its path>.")
  endif()
endif()
