# The Event Log's IDs, taken from the message table's generated header (windmc's reasons.h,
# which cannot be included as it is: it copies the .mc file's comments in bare), into a
# header of their #define lines alone. cmake -DINPUT=reasons.h -DOUTPUT=qantrel_events.h -P
file(STRINGS ${INPUT} defines REGEX "^#define QANTREL_EVENT_[A-Z_]+ \\(DWORD\\) 0x[0-9A-Fa-f]+$")
if(NOT defines)
    message(FATAL_ERROR "no QANTREL_EVENT_ in ${INPUT}")
endif()
string(REPLACE ";" "\n" defines "${defines}")
file(WRITE ${OUTPUT}.new "// Made from ${INPUT} by eventids.cmake: do not edit.\n#pragma once\n\n${defines}\n")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
