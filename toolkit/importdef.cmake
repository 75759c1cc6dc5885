# Turns the DLL's module-definition file (NAME = NAME@n @k) into the one for its import
# libraries (NAME@n @k), so that callers' decorated stdcall names bind to the plain exports.
file(STRINGS ${INPUT} lines)
set(out "; Import definitions of QANTREL.DLL. The DLL exports undecorated names, so an import\n; library made from this file must drop the @n: dlltool -k -d qantrel.def -l libqantrel.dll.a\n; (llvm-dlltool -m i386 -k for a Microsoft-format QANTREL.lib). Without -k the calls bind to\n; names the DLL does not have.\n")
foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*([A-Z]+)[ \t]*=[ \t]*([A-Z]+@[0-9]+)[ \t]+(@[0-9]+)")
        string(APPEND out "    ${CMAKE_MATCH_2} ${CMAKE_MATCH_3}\n")
    elseif(line MATCHES "^[ \t]*(LIBRARY|EXPORTS)")
        string(APPEND out "${line}\n")
    endif()
endforeach()
file(WRITE ${OUTPUT} "${out}")
