#pragma once
// Whether the x86 vector loops are built: where the compiler targets SSE2 (every x86-64 processor),
// unless VELMORA_PORTABLE asks for the plain loops any processor runs (a test program builds them
// that way, so both kinds are tested on x86 too).
#if defined(__SSE2__) && !defined(VELMORA_PORTABLE)
#define VELMORA_X86_SIMD 1
#else
#define VELMORA_X86_SIMD 0
#endif
