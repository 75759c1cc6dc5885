# The distributable zip, built and unpacked: every file listed in its README is there, and
# every text file a Windows IDE or editor opens has CRLF line endings, no LF alone.
# Run with -DBUILD=<build folder> -DZIP=<zip path>.
execute_process(COMMAND ${CMAKE_COMMAND} --build "${BUILD}" --target dist RESULT_VARIABLE failed OUTPUT_QUIET)
if(failed)
    message(FATAL_ERROR "building the zip failed")
endif()
set(unpacked "${BUILD}/zip-check")
file(REMOVE_RECURSE "${unpacked}")
file(MAKE_DIRECTORY "${unpacked}")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf "${ZIP}" WORKING_DIRECTORY "${unpacked}")
foreach(name QANTREL.DLL qantrel.h libqantrel.dll.a QANTREL.lib qantrel.def qantrel.exe README.txt guide.md
        guide.zh-CN.md declarations/qantrel.bas declarations/qantrel_powerbuilder.txt
        declarations/qantrel_powerbuilder9.txt declarations/qantrel.pas inspector/DBTL50T.DLL nightly.bat)
    if(NOT EXISTS "${unpacked}/qantrel/${name}")
        message(FATAL_ERROR "the zip lacks ${name}")
    endif()
endforeach()
file(GLOB_RECURSE texts "${unpacked}/*.bas" "${unpacked}/*.txt" "${unpacked}/*.pas" "${unpacked}/*.def"
     "${unpacked}/*.h" "${unpacked}/*.md" "${unpacked}/*.bat")
foreach(path IN LISTS texts)
    file(READ "${path}" text HEX)
    # A line feed (0a) not preceded by a carriage return (0d), at an even hex position.
    string(REGEX MATCHALL "(..)" bytes "${text}")
    set(previous "")
    foreach(byte IN LISTS bytes)
        if(byte STREQUAL "0a" AND NOT previous STREQUAL "0d")
            message(FATAL_ERROR "${path} has a line feed without a carriage return")
        endif()
        set(previous "${byte}")
    endforeach()
endforeach()
list(LENGTH texts count)
message(STATUS "${count} text files in the zip, every line ending in CR LF")
file(REMOVE_RECURSE "${unpacked}")
