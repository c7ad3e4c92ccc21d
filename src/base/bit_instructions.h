// Functions whose loops count bits are built twice on x86-64: for the processors with the popcnt
// instruction and for any x86-64. When the program starts the loader picks, once, the one the
// processor runs (an ifunc resolver asks the processor), so a machine with the instruction never
// takes a slower path and a machine without it still runs the program. What is inlined into such
// a function is built the same way, so that std::popcount there is the instruction, not a call of
// the compiler's library. The other bit operations need no second build: std::countr_zero is
// emitted as "rep bsf", which processors with BMI run as tzcnt and older ones as bsf, and a
// build for the x86-64-v3 level (BMI2 shifts, AVX2) measured slower in the explorer's loops.
//
// Elsewhere (other processors, other object formats), with clang (whose clones leave the inline
// functions they call unemitted) and under the thread sanitizer, whose start cannot run a
// resolver that early, such a function is built once, for the target of the build; clang counts
// bits inline there, without a call.
// Put the mark on the definition alone: callers elsewhere call the function as any other.
#pragma once

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORVEL_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define ORVEL_THREAD_SANITIZER 1
#endif

#if defined(__x86_64__) && defined(__ELF__) && !defined(__clang__) && \
    !defined(ORVEL_THREAD_SANITIZER)
#define ORVEL_BIT_INSTRUCTIONS __attribute__((target_clones("popcnt", "default")))
#else
#define ORVEL_BIT_INSTRUCTIONS
#endif

// For the small helpers that such functions call: always inlined, so that they are built for the
// caller's instructions (a call out of line would run the plain build).
#define ORVEL_INLINE_BITS [[gnu::always_inline]] inline
