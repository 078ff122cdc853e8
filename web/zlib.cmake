# Debian has no zlib built for WebAssembly. scripts/build-web.sh unpacks zlib's
# own C sources (the copy Debian's binutils-source carries) and names them
# here; the library only inflates, so only the inflating half is built.
set(QUARNEL_ZLIB_SOURCE "" CACHE PATH "zlib's C sources, for the WebAssembly build")
if(NOT EXISTS "${QUARNEL_ZLIB_SOURCE}/inflate.c")
  message(FATAL_ERROR "QUARNEL_ZLIB_SOURCE must name zlib's sources (scripts/build-web.sh unpacks them)")
endif()
add_library(quarnel_zlib STATIC)
foreach(name adler32 crc32 inffast inflate inftrees zutil)
  target_sources(quarnel_zlib PRIVATE ${QUARNEL_ZLIB_SOURCE}/${name}.c)
endforeach()
target_include_directories(quarnel_zlib SYSTEM PUBLIC ${QUARNEL_ZLIB_SOURCE})
# Someone else's code: its warnings are not ours to fix.
target_compile_options(quarnel_zlib PRIVATE -w)
add_library(ZLIB::ZLIB ALIAS quarnel_zlib)
