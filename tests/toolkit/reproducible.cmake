# The import libraries, made the way the toolkit makes them in two folders of different
# depth and name, compare equal to each other and to the toolkit's own: no build path
# enters them. Run with -DDEF=… -DKIT=… -DWORK=… -DDLLTOOL=… -DLLVM_DLLTOOL=….
foreach(where a "b/deeper/folder with space")
    set(dir "${WORK}/${where}")
    file(REMOVE_RECURSE "${dir}")
    file(MAKE_DIRECTORY "${dir}")
    file(COPY_FILE "${DEF}" "${dir}/qantrel-import.def")
    execute_process(COMMAND "${DLLTOOL}" -k -d qantrel-import.def -D QANTREL.DLL -l libqantrel.dll.a -t qantrel
                    WORKING_DIRECTORY "${dir}" RESULT_VARIABLE failed)
    execute_process(COMMAND "${LLVM_DLLTOOL}" -m i386 -k -d qantrel-import.def -D QANTREL.DLL -l QANTREL.lib
                    WORKING_DIRECTORY "${dir}" RESULT_VARIABLE failed2)
    if(failed OR failed2)
        message(FATAL_ERROR "making the import libraries in ${dir} failed")
    endif()
endforeach()
foreach(lib libqantrel.dll.a QANTREL.lib)
    foreach(other "${WORK}/b/deeper/folder with space/${lib}" "${KIT}/${lib}")
        execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${WORK}/a/${lib}" "${other}"
                        RESULT_VARIABLE differs)
        if(differs)
            message(FATAL_ERROR "${lib} differs: ${WORK}/a/${lib} and ${other}")
        endif()
    endforeach()
    message(STATUS "${lib}: the same bytes in every folder")
endforeach()
file(REMOVE_RECURSE "${WORK}")
