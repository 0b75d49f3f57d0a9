cmake_policy(VERSION 3.25)

# Reads the tree's compile_commands.json: each source file of ours is
# compiled once, and every C++ one as ISO C++17 without the compiler's
# extensions, whichever target it is for.
#
#   cmake -DCOMMANDS=FILE -DSOURCE=DIR -P check_compile_commands.cmake
file(READ ${COMMANDS} json)
string(JSON count LENGTH "${json}")
math(EXPR last "${count} - 1")
set(seen)
foreach(i RANGE ${last})
  string(JSON file GET "${json}" ${i} file)
  string(JSON command GET "${json}" ${i} command)
  file(RELATIVE_PATH name ${SOURCE} ${file})
  if(name IN_LIST seen)
    message(SEND_ERROR "${name} is compiled more than once")
  endif()
  list(APPEND seen ${name})
  if(name MATCHES "\\.cpp$" AND NOT command MATCHES " -std=c\\+\\+17( |$)")
    message(SEND_ERROR "${name} is not compiled with -std=c++17: ${command}")
  endif()
endforeach()
message(STATUS "${count} compiles, each source once, every C++ one as ISO C++17")
