# Unpacks a package into an empty folder, checks that it holds exactly the
# files a user should get, each program stripped, and runs the program from
# there alone.
#
#   cmake -DPACKAGE=FILE -DINTO=DIR -DFILES=PATH;... -DPROGRAM=PATH -DOBJDUMP=TOOL
#         -DEOL=lf|crlf [-DLAUNCHER=WORD;...] -P check_package.cmake
file(REMOVE_RECURSE ${INTO})
file(MAKE_DIRECTORY ${INTO})
file(ARCHIVE_EXTRACT INPUT ${PACKAGE} DESTINATION ${INTO})

file(GLOB_RECURSE found RELATIVE ${INTO} ${INTO}/*)
list(SORT found)
list(SORT FILES)
if(NOT found STREQUAL FILES)
  message(SEND_ERROR "${PACKAGE} holds\n  ${found}\nexpected\n  ${FILES}")
endif()

execute_process(COMMAND ${OBJDUMP} --syms ${INTO}/${PROGRAM} OUTPUT_VARIABLE symbols)
if(NOT symbols MATCHES "no symbols")
  message(SEND_ERROR "${PROGRAM} is not stripped")
endif()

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

get_filename_component(folder ${INTO}/${PROGRAM} DIRECTORY)
# Through files, compared as bytes: both execute_process and file(READ)
# would drop the CR of each CR LF.
execute_process(COMMAND ${LAUNCHER} ${INTO}/${PROGRAM} WORKING_DIRECTORY ${folder}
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
