/* What glibc's own build gives its float sine and cosine (from its internal
 * headers), for building them alone with emscripten. Only the floating-point
 * exception flags and errno depend on these; the values never do. */
#pragma once
#define attribute_hidden
#define __glibc_likely(c) __builtin_expect(!!(c), 1)
#define __glibc_unlikely(c) __builtin_expect(!!(c), 0)
#define math_opt_barrier(x) (x)
#define math_force_eval(x) ((void)(x))
#define libm_alias_float(from, to)
#define HIGH_ORDER_BIT_IS_SET_FOR_SNAN 0
