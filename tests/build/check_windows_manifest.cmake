# What Windows reads of the exe's manifest, as a reader built for Windows
# beside it prints it under Wine, against the manifest the exe is built from:
# the run level and UI access it asks for, and as many versions of Windows.
# A manifest Windows cannot read, it says so for.
#
#   cmake -DEMULATOR=LIST -DREADER=EXE -DEXE=EXE -DMANIFEST=FILE -P check_windows_manifest.cmake
file(READ ${MANIFEST} manifest)
string(REGEX MATCH " level=\"([A-Za-z]*)\"" found "${manifest}")
set(level ${CMAKE_MATCH_1})
string(REGEX MATCH " uiAccess=\"([a-z]*)\"" found "${manifest}")
set(ui_access ${CMAKE_MATCH_1})
string(REGEX MATCHALL "<supportedOS " systems "${manifest}")
list(LENGTH systems systems)

execute_process(COMMAND ${EMULATOR} ${READER} ${EXE}
  OUTPUT_VARIABLE read ERROR_VARIABLE errors RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${READER} failed (${failed}): ${errors}")
endif()
# (Its lines end in CR LF, which execute_process reads as LF.)
set(expected "run level: ${level}\nui access: ${ui_access}\nsupported systems: ${systems}\n")
if(NOT read STREQUAL expected)
  message(FATAL_ERROR "Windows read of ${EXE}:\n${read}\nnot, as ${MANIFEST} says:\n${expected}")
endif()
message(STATUS "Windows reads the manifest: ${level}, UI access ${ui_access}, ${systems} versions of Windows")
