# Builds the guide's example as the guide says (gcc -I. app.c -o app.exe -L. -lqantrel, in the
# toolkit folder with qantrel.h beside it) and runs it: exit 0 and both lines printed.
file(COPY "${SOURCE}" "${INCLUDE}/qantrel.h" DESTINATION "${KIT}/quickstart")
file(COPY "${KIT}/libqantrel.dll.a" DESTINATION "${KIT}/quickstart")
execute_process(COMMAND "${CC}" -I. app.c -o app.exe -L. -lqantrel WORKING_DIRECTORY "${KIT}/quickstart"
                RESULT_VARIABLE failed ERROR_VARIABLE errors)
if(failed)
    message(FATAL_ERROR "the guide's MinGW command failed: ${errors}")
endif()
file(COPY "${KIT}/quickstart/app.exe" DESTINATION "${KIT}")
execute_process(COMMAND "${RUN}" "${KIT}/app.exe" WORKING_DIRECTORY "${KIT}" RESULT_VARIABLE code
                OUTPUT_VARIABLE out ERROR_QUIET)
file(REMOVE "${KIT}/app.exe")
file(REMOVE_RECURSE "${KIT}/quickstart")
if(NOT code EQUAL 0 OR NOT out MATCHES "VALIDATEDB succeeded" OR NOT out MATCHES "tools library version 0x00050000")
    message(FATAL_ERROR "the quick start gave ${code}: ${out}")
endif()
message(STATUS "${out}")
