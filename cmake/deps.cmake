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
# libwebp for the WebP replacement images of texture packs.
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp)
