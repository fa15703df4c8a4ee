/* The exports of planted.dll as a header declares them, for the stdcall
 * proof. The names after "fault:" are the planted faults it must report. */
#ifndef PLANTED_H
#define PLANTED_H

#include <stdint.h>

#if defined(_WIN32)
#define VELK_API
#else
#define VELK_API __attribute__((visibility("default")))
#endif
#if defined(_WIN32)
#define VELK_CALL __stdcall
#else
#define VELK_CALL
#endif

typedef int64_t Stamp;
typedef void (*Callback)(int32_t code, void* context);
typedef void(VELK_CALL* StdCallback)(int32_t code); /* a callback of the exports' convention */

/* sound */
VELK_API int32_t VELK_CALL Sound(int32_t a, int32_t b);
VELK_API int32_t VELK_CALL Wide(Stamp stamp, uint8_t flag);
VELK_API void VELK_CALL NoArgs(void);
VELK_API int32_t VELK_CALL Table(int32_t which);
VELK_API int32_t VELK_CALL Thunk(int32_t a);
VELK_API int32_t VELK_CALL TailSleep(Callback done);
VELK_API void VELK_CALL Fatal(int32_t code);

#ifndef _WIN32
/* not built for Windows: not looked for */
VELK_API int32_t VELK_CALL LinuxOnly(int32_t a, int32_t b, int32_t c);
#endif

/* fault: WrongRet BadDecoration Split Cdecl DeepWrong ViaCall WrongThunk TailFree Indirect
 *        Missing NoCall */
VELK_API int32_t VELK_CALL WrongRet(int32_t a, int32_t b);
VELK_API int32_t VELK_CALL BadDecoration(int32_t a, int32_t b);
VELK_API int32_t VELK_CALL Split(int32_t a);
VELK_API int32_t VELK_CALL Cdecl(int32_t a);
VELK_API int32_t VELK_CALL DeepWrong(int32_t a, const char* b);
VELK_API int32_t VELK_CALL ViaCall(int32_t a, int32_t b);
VELK_API int32_t VELK_CALL WrongThunk(int32_t a, int32_t b);
VELK_API void VELK_CALL TailFree(void* block);
VELK_API int32_t VELK_CALL Indirect(void* where);
VELK_API int32_t VELK_CALL Missing(int32_t a);
VELK_API int32_t NoCall(int32_t a);

#endif
