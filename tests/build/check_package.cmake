# Unpacks the package a build made into an empty folder, checks its sums file,
# that it lists exactly the files a user should get, in byte order and with
# fixed modes, the program stripped (and static, if so built), the texts
# that name the package naming it right, and runs the program from there
# alone.
#
#   cmake -DCPACK_CONFIG=FILE -DNAME=NAME -DPACKAGES=DIR -DINTO=DIR -DFILES=PATH;... -DPROGRAM=PATH
#         -DREADELF=PATH|-DOBJDUMP=PATH -DEOL=lf|crlf -DLINES=FILE [-DSTATIC=ON] [-DCRLF_FILES=PATH;...]
#         [-DNAMED_IN=PATH] [-DFOLLOW=PATH -DSOURCE_PACKAGE=NAME] [-DEMULATOR=WORD;...]
#         -P check_package.cmake
#
# READELF reads an ELF program, OBJDUMP a PE. LINES holds the program's
# lines, each ended in LF, which it ends in CR LF with EOL=crlf.
#
# FOLLOW is the package's text for its reader, followed word for word: its
# console lines run (a Windows console's under the EMULATOR) and print what
# it shows, its files are where it says.
#
# Paths are relative to the package's top folder.

# The package's name, as the project gave it to cpack.
include(${CPACK_CONFIG})
set(extension_TGZ .tar.gz)
set(extension_ZIP .zip)
set(top ${CPACK_PACKAGE_FILE_NAME})
# The name says what the package is for, as a user reads it before
# downloading.
if(NOT top STREQUAL NAME)
  message(SEND_ERROR "the package is named ${top}, not ${NAME}")
endif()
set(package ${PACKAGES}/${top}${extension_${CPACK_GENERATOR}})

# The sums file beside it, as sha256sum -c reads it.
file(SHA256 ${package} sum)
get_filename_component(package_name ${package} NAME)
file(READ ${package}.sha256 sums)
if(NOT sums STREQUAL "${sum}  ${package_name}\n")
  message(SEND_ERROR "${package}.sha256 holds [${sums}], expected [${sum}  ${package_name}]")
endif()

# The entries as the archive lists them: files only, in byte order of their
# names, the program 0755 and the rest 0644, whoever packed it under
# whatever umask. Unpacking makes the folders.
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tvf ${package}
  OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot list ${package}")
endif()
string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" listing "${listing}")
list(TRANSFORM FILES PREPEND ${top}/)
list(SORT FILES)
set(expected)
foreach(file IN LISTS FILES)
  if(file STREQUAL "${top}/${PROGRAM}")
    list(APPEND expected "-rwxr-xr-x ${file}")
  else()
    list(APPEND expected "-rw-r--r-- ${file}")
  endif()
endforeach()
set(listed)
foreach(line IN LISTS listing)
  string(REGEX REPLACE "^([^ ]+) .* ([^ ]+)$" "\\1 \\2" entry "${line}")
  list(APPEND listed "${entry}")
endforeach()
if(NOT listed STREQUAL expected)
  list(JOIN listed "\n  " listed)
  list(JOIN expected "\n  " expected)
  message(SEND_ERROR "${package} lists\n  ${listed}\nexpected, in this order\n  ${expected}")
endif()

file(REMOVE_RECURSE ${INTO})
file(MAKE_DIRECTORY ${INTO})
file(ARCHIVE_EXTRACT INPUT ${package} DESTINATION ${INTO})

# What binutils read in the program's headers: readelf lists an ELF
# program's sections and program headers, objdump flags a PE's COFF symbols
# HAS_SYMS (for an ELF program that flag counts the dynamic symbols too).
if(READELF)
  set(ask ${READELF} --section-headers --program-headers --wide)
  set(symtab " SYMTAB +[0-9a-f]+ ")
elseif(STATIC)
  message(FATAL_ERROR "whether a program is static takes READELF")
else()
  set(ask ${OBJDUMP} -f)
  set(symtab "[\n ]HAS_SYMS[,\n]")
endif()
execute_process(COMMAND ${ask} ${INTO}/${top}/${PROGRAM} OUTPUT_VARIABLE headers
                ERROR_VARIABLE why RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${ask} cannot read ${PROGRAM}: ${why}")
endif()
if(headers MATCHES "${symtab}")
  message(SEND_ERROR "${PROGRAM} is not stripped: it still has its symbol table")
endif()
# The program header that names the dynamic loader.
if(STATIC AND headers MATCHES "\n *INTERP ")
  message(SEND_ERROR "${PROGRAM} needs shared libraries: it names a dynamic loader")
endif()

# A text that tells the user how to check the download names the package
# and its sums file by their real names, and no other package but the
# source package.
if(NAMED_IN)
  file(READ ${INTO}/${top}/${NAMED_IN} text)
  string(REGEX MATCHALL "[A-Za-z0-9_.+-]+\\.(zip|tar\\.gz)(\\.sha256)?" named "${text}")
  list(REMOVE_DUPLICATES named)
  list(REMOVE_ITEM named "${SOURCE_PACKAGE}")
  list(SORT named)
  if(NOT named STREQUAL "${package_name};${package_name}.sha256")
    message(SEND_ERROR "${NAMED_IN} names [${named}], expected ${package_name} and its .sha256")
  endif()
endif()

if(FOLLOW)
  execute_process(COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/follow_text.sh ${INTO}/${top}/${FOLLOW}
                          ${INTO}/${top} ${PACKAGES} ${SOURCE_PACKAGE} ${EMULATOR}
                  RESULT_VARIABLE failed)
  if(failed)
    message(SEND_ERROR "${FOLLOW} cannot be followed as it is written")
  endif()
endif()

# Texts for Windows: every line ends in CR LF.
foreach(text IN LISTS CRLF_FILES)
  file(READ ${INTO}/${top}/${text} bytes HEX)
  string(REGEX REPLACE "(..)" " \\1" bytes "${bytes}")
  string(REPLACE " 0d 0a" "" bare "${bytes}")
  if(NOT bytes MATCHES " 0d 0a$" OR bare MATCHES " 0a")
    message(SEND_ERROR "${text} does not end every line in CR LF")
  endif()
endforeach()

if(EOL STREQUAL crlf)
  set(eol "\r\n")
else()
  set(eol "\n")
endif()
file(READ ${LINES} report)
string(REPLACE "\n" "${eol}" report "${report}")

get_filename_component(folder ${INTO}/${top}/${PROGRAM} DIRECTORY)
# Through files, compared as bytes: both execute_process and file(READ)
# would drop the CR of each CR LF. In a session of its own, so that no title
# reaches the terminal the tests run in.
execute_process(COMMAND setsid -w ${EMULATOR} ${INTO}/${top}/${PROGRAM} WORKING_DIRECTORY ${folder}
  INPUT_FILE /dev/null OUTPUT_FILE ${INTO}.stdout ERROR_FILE ${INTO}.stderr
  RESULT_VARIABLE status)
file(READ ${INTO}.stdout out HEX)
file(READ ${INTO}.stderr err)
string(HEX "${report}" expected)
if(NOT status EQUAL 0 OR NOT out STREQUAL expected OR NOT err STREQUAL "")
  file(READ ${INTO}.stdout text)
  message(SEND_ERROR "run from the unpacked package: status ${status}\n"
                     "stdout: [${text}] (${out})\nstderr: [${err}]")
endif()
