# Writes the shared libraries that LIBRARY needs and that bind many symbols, by their names,
# in the reverse of the order in which the dynamic loader maps them (their own dependencies
# first), one a line, into OUTPUT; names in SKIP are left out. hvcore loads these, each on its
# own, before the library: each then binds its symbols in a search list that starts with
# itself and its own dependencies, instead of behind the many others of the library's list.
# Each such load walks the library's dependencies again, so it pays only for a library with
# at least MINIMUM relocations that name a symbol (counted with READELF; without it, every
# library is listed). On the engine of a Debian PETSc 2000 measured best: the few libraries
# with thousands of symbol relocations (Trilinos, OpenBLAS, HDF5, libcrypto, PETSc) are listed.
# Usage: cmake -DLIBRARY=<file> -DSKIP=<name;...> -DOUTPUT=<file> [-DREADELF=<program>]
#        [-DMINIMUM=<count>] -P LibraryLoadOrder.cmake
cmake_minimum_required(VERSION 3.16)
if(NOT DEFINED MINIMUM)
  set(MINIMUM 2000)
endif()
execute_process(COMMAND ldd "${LIBRARY}" OUTPUT_VARIABLE listing RESULT_VARIABLE failed ERROR_QUIET)
set(names)
if(NOT failed)
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    # "	libname.so.1 => /path/libname.so.1 (0x...)"; the loader itself and the vDSO have no "=>".
    if(NOT line MATCHES "^[ \t]*([^ \t]+)[ \t]+=>[ \t]+(/[^ \t]+)")
      continue()
    endif()
    set(name "${CMAKE_MATCH_1}")
    set(path "${CMAKE_MATCH_2}")
    if(name IN_LIST SKIP)
      continue()
    endif()
    if(READELF)
      execute_process(COMMAND "${READELF}" -rW "${path}" COMMAND grep " R_" COMMAND grep -c -v "_RELATIVE"
                      OUTPUT_VARIABLE count OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(NOT count MATCHES "^[0-9]+$" OR count LESS MINIMUM)
        continue()
      endif()
    endif()
    list(PREPEND names "${name}")
  endforeach()
endif()
string(REPLACE ";" "\n" text "${names}")
file(WRITE "${OUTPUT}" "${text}\n")
