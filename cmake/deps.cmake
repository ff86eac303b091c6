# Every library comes from Debian's packages (tools/install-deps.sh).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
pkg_check_modules(LZMA REQUIRED IMPORTED_TARGET liblzma)
pkg_check_modules(FLAC REQUIRED IMPORTED_TARGET flac)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
# Configuration files (toml11 3.7), message formatting ({fmt} 9) and JSON
# (nlohmann-json).
find_package(toml11 REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)
# SDL2 behind the host's one SDL seam (runtime/platform/sdl_seam.*), and
# stb's image decoder for the window icon.
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
# The product links Debian's stb library; the sanitizer and fuzz builds
# compile the decoder from its header instead, instrumented, so that a fault
# inside it shows as one (QV_STB_TARGET is what every user of stb links).
option(QV_STB_FROM_HEADER "Compile stb_image from its header (instrumented builds)" OFF)
if(QV_SANITIZE OR QV_STB_FROM_HEADER)
  if(NOT TARGET qv_stb_from_header)
    add_library(qv_stb_from_header STATIC ${CMAKE_CURRENT_LIST_DIR}/stb_from_header.c)
    target_include_directories(qv_stb_from_header SYSTEM PUBLIC ${STB_INCLUDE_DIRS})
    target_link_libraries(qv_stb_from_header PUBLIC m)
    # Its integer arithmetic shifts signed values by design; what is
    # checked in it is memory (reads and writes past its buffers).
    set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/stb_from_header.c PROPERTIES COMPILE_OPTIONS
      "-w;-fno-sanitize=shift,signed-integer-overflow")
  endif()
  set(QV_STB_TARGET qv_stb_from_header)
else()
  set(QV_STB_TARGET PkgConfig::STB)
endif()
# libwebp for the WebP replacement images of texture packs.
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp)
