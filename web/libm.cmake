# The filter's taps come from the C library's sinf and cosf, and Debian's
# glibc computes them otherwise than emscripten's libc: the WebAssembly build
# links glibc's own float sine and cosine, compiled from the sources of
# Debian's glibc-source (unpacked by scripts/build-web.sh) as x86-64 glibc
# builds them, so that a tap is the same float in the browser.
set(QUARNEL_GLIBC_SOURCE "" CACHE PATH "glibc's sources (a tree holding its sysdeps/), for the WebAssembly build")
if(NOT EXISTS "${QUARNEL_GLIBC_SOURCE}/sysdeps/ieee754/flt-32/s_sinf.c")
  message(FATAL_ERROR "QUARNEL_GLIBC_SOURCE must name glibc's sources (scripts/build-web.sh unpacks them)")
endif()
set(sysdeps ${QUARNEL_GLIBC_SOURCE}/sysdeps)
add_library(quarnel_libm OBJECT
  ${sysdeps}/ieee754/flt-32/s_sinf.c
  ${sysdeps}/ieee754/flt-32/s_cosf.c
  ${sysdeps}/x86/fpu/s_sincosf_data.c
  ${CMAKE_CURRENT_LIST_DIR}/libm/math_err.c)
# x86-64 glibc's polynomial header comes first, as in its own build.
target_include_directories(quarnel_libm BEFORE PRIVATE
  ${sysdeps}/x86/fpu ${sysdeps}/ieee754/flt-32 ${QUARNEL_GLIBC_SOURCE} ${CMAKE_CURRENT_LIST_DIR}/libm)
target_compile_definitions(quarnel_libm PRIVATE SINF=sinf COSF=cosf)
target_compile_options(quarnel_libm PRIVATE -w -O2)
