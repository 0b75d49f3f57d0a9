# Prints what a program's own headers say, for scripts that ask one question:
#
#   cmake -DASK=symbol_table|dynamic_loader -DPROGRAM=FILE -P ask_program_headers.cmake
#
# prints YES, NO or UNKNOWN, as the function of that name answers.
include(${CMAKE_CURRENT_LIST_DIR}/program_headers.cmake)
cmake_language(CALL ${ASK} ${PROGRAM} answer)
message("${answer}")
