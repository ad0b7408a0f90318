# Imported targets for the Debian packages the components use. Each is looked up once here
# so that components only name targets.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Fontconfig REQUIRED)
find_package(Freetype REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(simdjson 3 REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark QUIET)

pkg_check_modules(zstd REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(argon2 REQUIRED IMPORTED_TARGET libargon2)
pkg_check_modules(sodium REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(libssh REQUIRED IMPORTED_TARGET libssh)
pkg_check_modules(utf8proc REQUIRED IMPORTED_TARGET libutf8proc)
pkg_check_modules(re2 REQUIRED IMPORTED_TARGET re2)
pkg_check_modules(libcurl REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(pugixml REQUIRED IMPORTED_TARGET pugixml)
pkg_check_modules(libserialport REQUIRED IMPORTED_TARGET libserialport)
pkg_check_modules(tree_sitter REQUIRED IMPORTED_TARGET tree-sitter)
pkg_check_modules(libpq REQUIRED IMPORTED_TARGET libpq)
pkg_check_modules(mariadb REQUIRED IMPORTED_TARGET libmariadb)
pkg_check_modules(hiredis REQUIRED IMPORTED_TARGET hiredis)
pkg_check_modules(qrencode REQUIRED IMPORTED_TARGET libqrencode)
pkg_check_modules(libsecret REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(xcb REQUIRED IMPORTED_TARGET xcb xcb-keysyms)
# The windows hand their frames to the X server through shared memory.
pkg_check_modules(xcb_shm REQUIRED IMPORTED_TARGET xcb-shm)
pkg_check_modules(vterm QUIET IMPORTED_TARGET vterm)

# Standalone Asio is header-only; CLI11 likewise.
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(asio INTERFACE)
target_include_directories(asio SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})
# Asio decides between aligned_alloc and operator new by whether a libstdc++ header came before
# its own, so two files could pair one's allocation with the other's release (AddressSanitizer's
# alloc-dealloc-mismatch in every coroutine frame): every file gets the same choice.
target_compile_definitions(asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED
  ASIO_HAS_STD_ALIGNED_ALLOC=1)
# Asio 1.22 looks for clang's coroutines only in <experimental/coroutine>; clang 16 over
# libstdc++ has the standard <coroutine>, which Asio then uses.
#
# Clang 16 takes the address of a thread-local variable as fixed for the whole coroutine and
# keeps it in the frame across suspension points, so a coroutine that resumes on another
# worker still reaches the first worker's copy. Asio keeps its per-thread state (the call
# stack that says which io_context runs here, and the recycling cache that coroutine frames
# and handlers are allocated from) in `__thread` variables, so two workers could use one
# cache at once. Without the keyword extension Asio reads that state through
# pthread_getspecific, a call that is made again after every resumption.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  target_compile_definitions(asio INTERFACE ASIO_HAS_CO_AWAIT=1
    ASIO_DISABLE_THREAD_KEYWORD_EXTENSION)
endif()
target_link_libraries(asio INTERFACE Threads::Threads)
find_package(CLI11 CONFIG QUIET)
if(NOT TARGET CLI11::CLI11)
  find_path(CLI11_INCLUDE_DIR CLI/CLI.hpp REQUIRED)
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  target_include_directories(CLI11::CLI11 INTERFACE ${CLI11_INCLUDE_DIR})
endif()

# Qt only for the view components (ui/, widget-kit/, terminal/view/, tarvo-ui/, torvane/).
find_package(Qt6 COMPONENTS Core Gui Widgets Svg DBus QUIET)
