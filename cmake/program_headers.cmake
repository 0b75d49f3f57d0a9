# What a program's own headers (little-endian ELF, or PE) say of it, read
# here so that the answers hang on no objdump or readelf.
#
#   symbol_table(FILE VAR)   whether it still carries its symbol table
#   dynamic_loader(FILE VAR) whether it needs the dynamic loader, and so shared
#                            libraries: an ELF program header of type PT_INTERP
#
# VAR becomes YES, NO, or UNKNOWN for a format the function does not read.

function(read_number file offset size var)
  file(READ ${file} bytes OFFSET ${offset} LIMIT ${size} HEX)
  # Little-endian: the last byte is the most significant.
  set(digits 0)
  string(LENGTH "${bytes}" at)
  while(at GREATER 0)
    math(EXPR at "${at} - 2")
    string(SUBSTRING "${bytes}" ${at} 2 byte)
    string(APPEND digits ${byte})
  endwhile()
  math(EXPR number "0x${digits}")
  set(${var} ${number} PARENT_SCOPE)
endfunction()

# Whether an ELF file's section headers (TABLE sections) or program headers
# (TABLE programs) hold an entry of TYPE; UNKNOWN for a file that is no
# little-endian ELF.
function(elf_has_entry file table type var)
  file(READ ${file} magic LIMIT 6 HEX)
  if(NOT magic MATCHES "^7f454c46(01|02)01")
    set(${var} UNKNOWN PARENT_SCOPE)
    return()
  endif()
  # Where the file header keeps the table's offset, its entry size and its
  # count, for 32- and 64-bit files, and where an entry keeps its type.
  set(layout_01_programs 28 4 42 44 0)
  set(layout_01_sections 32 4 46 48 4)
  set(layout_02_programs 32 8 54 56 0)
  set(layout_02_sections 40 8 58 60 4)
  list(GET layout_${CMAKE_MATCH_1}_${table} 0 1 2 3 4 layout)
  list(GET layout 0 offset_at)
  list(GET layout 1 offset_size)
  list(GET layout 2 entry_size_at)
  list(GET layout 3 count_at)
  list(GET layout 4 type_at)
  read_number(${file} ${offset_at} ${offset_size} entries)
  read_number(${file} ${entry_size_at} 2 entry_size)
  read_number(${file} ${count_at} 2 count)
  set(found NO)
  while(count GREATER 0)
    math(EXPR count "${count} - 1")
    math(EXPR at "${entries} + ${count} * ${entry_size} + ${type_at}")
    read_number(${file} ${at} 4 entry_type)
    if(entry_type EQUAL type)
      set(found YES)
    endif()
  endwhile()
  set(${var} ${found} PARENT_SCOPE)
endfunction()

function(symbol_table file var)
  file(READ ${file} magic LIMIT 2 HEX)
  if(magic STREQUAL "4d5a")
    # PE: the COFF header, after the "PE\0\0" that offset 0x3c points to,
    # counts the symbols 12 bytes in.
    read_number(${file} 60 4 pe)
    math(EXPR at "${pe} + 4 + 12")
    read_number(${file} ${at} 4 symbols)
    if(symbols GREATER 0)
      set(found YES)
    else()
      set(found NO)
    endif()
  else()
    # ELF: a section of type SHT_SYMTAB (2) is the symbol table.
    elf_has_entry(${file} sections 2 found)
  endif()
  set(${var} ${found} PARENT_SCOPE)
endfunction()

function(dynamic_loader file var)
  # PT_INTERP (3) names the dynamic loader.
  elf_has_entry(${file} programs 3 found)
  set(${var} ${found} PARENT_SCOPE)
endfunction()
