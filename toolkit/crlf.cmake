# Gives every text file under DIR that a Windows IDE or editor opens (.bas, .txt, .pas, .def,
# .h, .md, .bat) CRLF line endings: the VB6 IDE misreads a module with LF alone, and cmd.exe
# a batch file. With -DINPUT and -DOUTPUT instead, writes the one file so.
if(INPUT)
    set(texts "${OUTPUT}")
    file(READ "${INPUT}" text)
    file(WRITE "${OUTPUT}" "${text}")
else()
    file(GLOB_RECURSE texts "${DIR}/*.bas" "${DIR}/*.txt" "${DIR}/*.pas" "${DIR}/*.def" "${DIR}/*.h" "${DIR}/*.md"
         "${DIR}/*.bat")
endif()
foreach(path IN LISTS texts)
    file(READ "${path}" text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE "${path}" "${text}")
endforeach()
