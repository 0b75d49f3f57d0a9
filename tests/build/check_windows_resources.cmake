# Reads back what Windows shows in the exe's properties, and its manifest.
execute_process(COMMAND ${WINDRES} --input ${EXE} --output-format rc
  OUTPUT_VARIABLE resources RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${WINDRES} could not read the resources of ${EXE}")
endif()
# windres writes a quote inside a string as two.
string(REPLACE "\"\"" "\"" resources "${resources}")

function(expect pattern what)
  if(NOT resources MATCHES "${pattern}")
    message(SEND_ERROR "expected ${what}")
  endif()
endfunction()

# The project's version, as the four numbers of the fixed part and as text.
string(REPLACE "." ";" numbers "${VERSION}.0.0.0")
list(SUBLIST numbers 0 4 numbers)
list(JOIN numbers ", " numbers)
string(REPLACE "." "\\." version "${VERSION}")
expect("\n FILEVERSION ${numbers}\n" "file version ${numbers}")
expect("\n PRODUCTVERSION ${numbers}\n" "product version ${numbers}")
# An application (VFT_APP) for 32-bit Windows (VOS_NT_WINDOWS32), released
# (no FILEFLAGS such as VS_FF_DEBUG).
expect("\n FILEOS 0x40004\n" "the file's system: 32-bit Windows")
expect("\n FILETYPE 0x1\n" "the file's type: an application")
if(resources MATCHES "\n FILEFLAGS ")
  message(SEND_ERROR "expected no file flags (debug, pre-release, ...)")
endif()
expect("VALUE \"FileVersion\", \"${version}\"\n" "file version text ${VERSION}")
expect("VALUE \"ProductVersion\", \"${version}\"\n" "product version text ${VERSION}")
expect("VALUE \"FileDescription\", \"[^\"\n]+\"\n" "a one-line file description")

string(REGEX MATCHALL "\n[^ \n]+ 24 /\\* RT_MANIFEST \\*/" manifests "${resources}")
list(LENGTH manifests count)
if(NOT manifests STREQUAL "\n1 24 /* RT_MANIFEST */")
  message(SEND_ERROR "expected one manifest, resource 1, found ${count}: ${manifests}")
endif()
