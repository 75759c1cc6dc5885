# uint32_t bench_stack_call(const void* fn, const uint32_t* args, int n, int* popped)
    .text
    .globl _bench_stack_call
_bench_stack_call:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 12(%ebp), %esi      # args
    movl 16(%ebp), %edi      # n, kept across the call
    movl %esp, %ebx          # stack before the arguments, kept across the call
    movl %edi, %ecx
1:  testl %ecx, %ecx
    jz 2f
    decl %ecx
    pushl (%esi,%ecx,4)
    jmp 1b
2:  movl 8(%ebp), %eax
    call *%eax
    movl %esp, %ecx          # removed = esp_after - (esp_before - 4n)
    subl %ebx, %ecx
    leal (%ecx,%edi,4), %ecx
    movl 20(%ebp), %edx
    movl %ecx, (%edx)
    movl %ebx, %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
