# uint32_t stack_checked_call(const void* fn, const uint32_t* args, int n, int* popped)
# *popped is also the check of the other rules of the calling convention: it is made
# negative when the callee changed esi, the x87 control word or the SSE control register.
    .text
    .globl _stack_checked_call
_stack_checked_call:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    subl $16, %esp           # -28(%ebp): x87 control word, -24(%ebp): MXCSR, before the call
    fnstcw -28(%ebp)
    stmxcsr -24(%ebp)
    movl 12(%ebp), %esi      # args
    movl 16(%ebp), %edi      # n, kept across the call
    movl %esp, %ebx          # stack before the arguments, kept across the call
    movl %edi, %ecx
1:  testl %ecx, %ecx
    jz 2f
    decl %ecx
    pushl (%esi,%ecx,4)
    jmp 1b
2:  movl $0x5E5E5E5E, %esi   # a callee-saved register with a known value
    movl 8(%ebp), %eax
    call *%eax
    movl %esp, %ecx          # removed = esp_after - (esp_before - 4n)
    subl %ebx, %ecx
    leal (%ecx,%edi,4), %ecx
    movl %ebx, %esp
    fnstcw -20(%ebp)
    stmxcsr -16(%ebp)
    movw -28(%ebp), %dx
    cmpw -20(%ebp), %dx
    jne 3f
    movl -24(%ebp), %edx
    cmpl -16(%ebp), %edx
    jne 3f
    cmpl $0x5E5E5E5E, %esi
    je 4f
3:  subl $10000, %ecx        # the convention was broken
4:  movl 20(%ebp), %edx
    movl %ecx, (%edx)
    addl $16, %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
