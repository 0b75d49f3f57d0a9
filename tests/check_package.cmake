# Unpacks the package a build made into an empty folder, checks its sums file
# and that it holds exactly the files a user should get, the program stripped,
# and runs the program from there alone.
#
#   cmake -DCPACK_CONFIG=FILE -DPACKAGES=DIR -DINTO=DIR -DFILES=PATH;... -DPROGRAM=PATH
#         -DEOL=lf|crlf [-DCRLF_FILES=PATH;...] [-DEMULATOR=WORD;...] -P check_package.cmake
#
# Paths are relative to the package's top folder.
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/symbol_table.cmake)

# The package's name, as the project gave it to cpack.
include(${CPACK_CONFIG})
set(extension_TGZ .tar.gz)
set(extension_ZIP .zip)
set(top ${CPACK_PACKAGE_FILE_NAME})
set(package ${PACKAGES}/${top}${extension_${CPACK_GENERATOR}})

# The sums file beside it, as sha256sum -c reads it.
file(SHA256 ${package} sum)
get_filename_component(package_name ${package} NAME)
file(READ ${package}.sha256 sums)
if(NOT sums STREQUAL "${sum}  ${package_name}\n")
  message(SEND_ERROR "${package}.sha256 holds [${sums}], expected [${sum}  ${package_name}]")
endif()

file(REMOVE_RECURSE ${INTO})
file(MAKE_DIRECTORY ${INTO})
file(ARCHIVE_EXTRACT INPUT ${package} DESTINATION ${INTO})

file(GLOB_RECURSE found RELATIVE ${INTO} ${INTO}/*)
list(TRANSFORM FILES PREPEND ${top}/)
list(SORT found)
list(SORT FILES)
if(NOT found STREQUAL FILES)
  message(SEND_ERROR "${package} holds\n  ${found}\nexpected\n  ${FILES}")
endif()

symbol_table(${INTO}/${top}/${PROGRAM} symbols)
if(NOT symbols STREQUAL "NO")
  message(SEND_ERROR "${PROGRAM} is not stripped (symbol table: ${symbols})")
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
set(report "")
foreach(line "Value of var :3000" "Value available at *ptr :3000"
             "Value available at **pptr :3000")
  string(APPEND report "${line}${eol}")
endforeach()

get_filename_component(folder ${INTO}/${top}/${PROGRAM} DIRECTORY)
# Through files, compared as bytes: both execute_process and file(READ)
# would drop the CR of each CR LF.
execute_process(COMMAND ${EMULATOR} ${INTO}/${top}/${PROGRAM} WORKING_DIRECTORY ${folder}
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
