# The warnings every program and library of QANTREL is built with: all of them on, and any
# one of them stops the build. Only C and C++ get them (not the resource compiler or the
# assembler, which share a target's options).
set(QANTREL_WARNING_FLAGS -Wall -Wextra -Werror)

function(qantrel_warnings target)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:C,CXX>:${QANTREL_WARNING_FLAGS}>)
endfunction()
