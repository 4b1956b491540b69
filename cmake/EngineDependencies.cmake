# Every third-party library comes from Debian; pkg-config where the package ships a file.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(EGL REQUIRED IMPORTED_TARGET egl)
pkg_check_modules(GLESV2 REQUIRED IMPORTED_TARGET glesv2)
pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET openal)
# The game's sounds are MP3, which libsndfile reads from 1.1.0 on.
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET "sndfile>=1.1.0")
# MP3 is decoded by libmpg123 directly, which can be told to keep quiet about a damaged file.
pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(TIFF REQUIRED IMPORTED_TARGET libtiff-4)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(TINYXML2 REQUIRED IMPORTED_TARGET tinyxml2)
pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
# Text drawn from system fonts is shaped before it is drawn.
pkg_check_modules(HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz)
# Where characters end, what they are and where lines may break, by Unicode's own rules.
pkg_check_modules(ICU_UC REQUIRED IMPORTED_TARGET icu-uc)
# The match broker: sign-in proofs and its score file.
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)

# Chipmunk ships no pkg-config file.
find_path(CHIPMUNK_INCLUDE_DIR chipmunk/chipmunk.h REQUIRED)
find_library(CHIPMUNK_LIBRARY chipmunk REQUIRED)
add_library(chipmunk_dep INTERFACE)
target_include_directories(chipmunk_dep INTERFACE ${CHIPMUNK_INCLUDE_DIR})
target_link_libraries(chipmunk_dep INTERFACE ${CHIPMUNK_LIBRARY})

# uthash and GLM are header-only.
find_path(UTHASH_INCLUDE_DIR uthash.h REQUIRED)
find_path(GLM_INCLUDE_DIR glm/glm.hpp REQUIRED)
