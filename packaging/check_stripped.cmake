# Run by a stripping install (cpack, cmake --install --strip) once the program
# is in place: a package must never hold an unstripped program. Where the
# strip CMake found left the symbol table, GNU strip has a go.
if(NOT CMAKE_INSTALL_DO_STRIP)
  return()
endif()

# Whether the program still has its symbol table, as binutils read its
# headers: readelf lists an ELF program's SYMTAB section, objdump flags a
# PE's COFF symbols HAS_SYMS (for an ELF program that flag counts the
# dynamic symbols too). Where CMake found neither (MSVC, macOS), nothing is
# asked.
if(windows)
  set(reader ${objdump})
  set(ask ${objdump} -f)
  set(symtab "[\n ]HAS_SYMS[,\n]")
else()
  set(reader ${readelf})
  set(ask ${readelf} --section-headers --wide)
  set(symtab " SYMTAB +[0-9a-f]+ ")
endif()
if(NOT reader)
  return()
endif()
# A reader that fails or complains has not read the headers, and its
# silence on the symbol table says nothing: readelf exits 0 on a program cut
# short after its ELF header, with only its errors to show for it.
function(symbol_table var)
  execute_process(COMMAND ${ask} ${installed_program} OUTPUT_VARIABLE headers
                  ERROR_VARIABLE why RESULT_VARIABLE failed)
  if(failed OR NOT why STREQUAL "")
    message(FATAL_ERROR "${reader} cannot read ${installed_program} (result: ${failed}): ${why}")
  endif()
  if(headers MATCHES "${symtab}")
    set(${var} YES PARENT_SCOPE)
  else()
    set(${var} NO PARENT_SCOPE)
  endif()
endfunction()

symbol_table(symbols)
if(symbols AND gnu_strip)
  message(NOTICE "${strip} left the symbol table in ${installed_program}: stripping it with ${gnu_strip}")
  execute_process(COMMAND ${gnu_strip} ${installed_program})
  symbol_table(symbols)
endif()
if(symbols)
  message(FATAL_ERROR "${installed_program} still has its symbol table: the strip failed. "
                      "GNU strip handles static programs: configure with -DINDIRECTION_GNU_STRIP=<its path>.")
endif()
