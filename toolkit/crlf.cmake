# Gives every text file under DIR that a Windows IDE or editor opens (.bas, .txt, .pas, .def,
# .h, .md) CRLF line endings: the VB6 IDE misreads a module with LF alone.
file(GLOB_RECURSE texts "${DIR}/*.bas" "${DIR}/*.txt" "${DIR}/*.pas" "${DIR}/*.def" "${DIR}/*.h" "${DIR}/*.md")
foreach(path IN LISTS texts)
    file(READ "${path}" text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE "${path}" "${text}")
endforeach()
