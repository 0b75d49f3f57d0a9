# Run by a stripping install (cpack, cmake --install --strip) once the program
# is in place: a package must never hold an unstripped program.
if(CMAKE_INSTALL_DO_STRIP)
  include(${CMAKE_CURRENT_LIST_DIR}/../cmake/symbol_table.cmake)
  symbol_table(${program} symbols)
  if(symbols STREQUAL "YES")
    message(FATAL_ERROR "${program} still has its symbol table: the strip failed. "
                        "GNU strip handles static programs: configure with -DCMAKE_STRIP=strip.")
  endif()
endif()
