/* A small DLL whose exports the stdcall proof reads: sound entries, each shape
 * of thunk and branch the proof follows, and one planted fault of each kind it
 * must find (planted.h says which is which). */
#include <stdint.h>
#include <windows.h>

#define API __stdcall

/* ---- sound ---- */
int32_t API Sound(int32_t a, int32_t b) {
    return a + b;
}
int32_t API Wide(int64_t stamp, uint8_t flag) {
    return (int32_t)stamp + flag;
}
void API NoArgs(void) {
    Sleep(0);
}

/* A switch dense enough for a jump table. */
int32_t API Table(int32_t which) {
    volatile int32_t v = which;
    switch (v) {
    case 0:
        return 11;
    case 1:
        return Sound(v, 3);
    case 2:
        return 7;
    case 3:
        return 19;
    case 4:
        return (int32_t)GetTickCount();
    case 5:
        return 2;
    case 6:
        return 5;
    case 7:
        return 23;
    default:
        return -1;
    }
}

/* A C++-style method: the object in ecx, its one stack argument popped by the
 * callee; the exports below jump into it. */
int32_t __attribute__((thiscall)) Method(void* self, int32_t a) {
    return self ? a : -a;
}

/* ---- planted faults ---- */
int32_t API PopsFour(int32_t a) {
    return a;
} /* exported as _WrongRet@8 */
int32_t API ThreeArgs(int32_t a, int32_t b, int32_t c) {
    return a + b + c;
}
int32_t API PlainHalf(int32_t a) {
    return a * 2;
} /* the plain name of Split */
int32_t API DecoratedHalf(int32_t a) {
    return a * 3;
}
int32_t Cdecl(int32_t a) {
    return a;
} /* exported as _Cdecl@4 */

/* Hand-placed code for the walks that the compiler would not emit. */
__asm__(
    /* sound: a thunk into the method, as an export of a C++ object */
    ".globl _Thunk@4\n"
    "_Thunk@4:\n"
    "  movl $0, %ecx\n"
    "  jmp _Method\n"
    /* sound: a tail jump through the import slot of a stdcall function */
    ".globl _TailSleep@4\n"
    "_TailSleep@4:\n"
    "  jmp *__imp__Sleep@4\n"
    /* sound: a call that never returns, padding, and the next function */
    ".globl _Fatal@4\n"
    "_Fatal@4:\n"
    "  cmpl $0, 4(%esp)\n"
    "  je 2f\n"
    "  ret $4\n"
    "2:\n"
    "  call _abort\n"
    "  .p2align 4\n"
    ".globl _AfterFatal@8\n"
    "_AfterFatal@8:\n"
    "  ret $8\n"
    /* fault: one branch of a conditional ends in a function popping 4 */
    ".globl _DeepWrong@8\n"
    "_DeepWrong@8:\n"
    "  cmpl $0, 4(%esp)\n"
    "  je 1f\n"
    "  ret $8\n"
    "1:\n"
    "  jmp _PopsFour@4\n"
    /* fault: past a call, a ret popping 4 */
    ".globl _ViaCall@8\n"
    "_ViaCall@8:\n"
    "  call _NoArgs@0\n"
    "  ret $4\n"
    /* fault: a thunk into the method with the wrong argument bytes */
    ".globl _WrongThunk@8\n"
    "_WrongThunk@8:\n"
    "  movl $0, %ecx\n"
    "  jmp _Method\n"
    /* fault: a tail jump through the slot of a cdecl import */
    ".globl _TailFree@4\n"
    "_TailFree@4:\n"
    "  jmp *__imp__free\n"
    /* fault: a jump the proof cannot follow */
    ".globl _Indirect@4\n"
    "_Indirect@4:\n"
    "  movl 4(%esp), %eax\n"
    "  jmp *%eax\n");
