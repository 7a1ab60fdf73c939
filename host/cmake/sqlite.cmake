# SQLite 3.46.1, compiled into the programs from its amalgamation.
#
# scripts/fetch-sqlite (run by scripts/install-deps) puts sqlite3.c, sqlite3.h
# and sqlite3ext.h into a cache folder outside the clone; VORN_SQLITE_DIR names
# it. Each file must have the SHA-256 pinned in sqlite-3.46.1.sha256 beside
# this file, or configuring stops.
#
# Defines the static library vorn_sqlite. Nothing here belongs to one
# toolchain or platform, so a cross build includes this same file.

if(DEFINED ENV{VORN_CACHE} AND NOT "$ENV{VORN_CACHE}" STREQUAL "")
  set(_vorn_cache "$ENV{VORN_CACHE}")
else()
  set(_vorn_cache "$ENV{HOME}/.cache/vorn")
endif()
set(VORN_SQLITE_DIR "${_vorn_cache}/sqlite-3.46.1" CACHE PATH "Folder holding the SQLite 3.46.1 amalgamation")

file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/sqlite-3.46.1.sha256" _vorn_sqlite_pins REGEX "^[0-9a-f]+  sqlite3")
foreach(_pin IN LISTS _vorn_sqlite_pins)
  string(REGEX REPLACE "^([0-9a-f]+)  (.+)$" "\\1;\\2" _pin "${_pin}")
  list(GET _pin 0 _want)
  list(GET _pin 1 _name)
  set(_file "${VORN_SQLITE_DIR}/${_name}")
  if(NOT EXISTS "${_file}")
    message(FATAL_ERROR "${_file} is missing: run scripts/install-deps, or point VORN_SQLITE_DIR at the amalgamation")
  endif()
  file(SHA256 "${_file}" _got)
  if(NOT _got STREQUAL _want)
    message(FATAL_ERROR "${_file} has SHA-256 ${_got}, expected ${_want}: refusing it")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_file}")
endforeach()

add_library(vorn_sqlite STATIC "${VORN_SQLITE_DIR}/sqlite3.c")
# Before any other include folder, so that a system sqlite3.h is never seen.
target_include_directories(vorn_sqlite SYSTEM BEFORE PUBLIC "${VORN_SQLITE_DIR}")
target_compile_definitions(vorn_sqlite PRIVATE
  # The features the page's SQL uses; JSON is built in.
  SQLITE_ENABLE_FTS5
  SQLITE_ENABLE_RTREE
  SQLITE_ENABLE_MATH_FUNCTIONS
  # Multi-thread mode: the host's one connection is opened without a mutex
  # and used only under its own lock.
  SQLITE_THREADSAFE=2
  SQLITE_DEFAULT_MEMSTATUS=0
  # No extension can be loaded, by API or by SQL.
  SQLITE_OMIT_LOAD_EXTENSION)
# The library's symbols stay inside the program that links it: a shared
# library in the same process that links its own SQLite (the web view does)
# must keep reaching its own copy.
set_target_properties(vorn_sqlite PROPERTIES C_VISIBILITY_PRESET hidden)
find_package(Threads REQUIRED)
target_link_libraries(vorn_sqlite PUBLIC Threads::Threads)
# The math functions need the C library's libm where it is a library of its own.
find_library(VORN_LIBM m)
if(VORN_LIBM)
  target_link_libraries(vorn_sqlite PUBLIC "${VORN_LIBM}")
endif()
