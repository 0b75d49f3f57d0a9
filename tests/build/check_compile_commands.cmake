cmake_policy(VERSION 3.25)

# Reads the tree's compile_commands.json: each source file of ours is
# compiled once for the configuration under test, and every C++ one as ISO
# C++17 without the compiler's extensions, whichever target it is for. A
# multi-config tree lists every source once for each of its configurations,
# each command defining CMAKE_INTDIR as its own; the others are not read.
#
#   cmake -DCOMMANDS=FILE -DSOURCE=DIR -DCONFIG=NAME -P check_compile_commands.cmake
file(READ ${COMMANDS} json)
string(JSON count LENGTH "${json}")
math(EXPR last "${count} - 1")
set(seen)
set(read 0)
foreach(i RANGE ${last})
  string(JSON file GET "${json}" ${i} file)
  string(JSON command GET "${json}" ${i} command)
  if(command MATCHES " -DCMAKE_INTDIR=\\\\?\"([^\"\\\\]*)\\\\?\"" AND NOT CMAKE_MATCH_1 STREQUAL CONFIG)
    continue()
  endif()
  math(EXPR read "${read} + 1")
  file(RELATIVE_PATH name ${SOURCE} ${file})
  if(name IN_LIST seen)
    message(SEND_ERROR "${name} is compiled more than once for ${CONFIG}")
  endif()
  list(APPEND seen ${name})
  if(name MATCHES "\\.cpp$" AND NOT command MATCHES " -std=c\\+\\+17( |$)")
    message(SEND_ERROR "${name} is not compiled with -std=c++17 for ${CONFIG}: ${command}")
  endif()
endforeach()
if(read EQUAL 0)
  message(FATAL_ERROR "${COMMANDS} lists no compile for ${CONFIG}")
endif()
message(STATUS "${read} compiles for ${CONFIG}, each source once, every C++ one as ISO C++17")
