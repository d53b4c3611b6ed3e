#pragma once
// Loading the libraries that one of hvcore's libraries needs before it, in the order that the
// build wrote into the order file beside it (cmake/LibraryLoadOrder.cmake): the libraries with
// many symbol relocations, their own dependencies first. Each is loaded on its own and kept
// out of the global scope, so it binds its symbols in a search list that starts with itself
// and its dependencies; loaded as a dependency of the library, it would search the many
// libraries before it in the library's list for every symbol, which cost more than the rest
// of a run's start. The library then finds them loaded. A missing file or a library that does
// not load changes nothing: the library's own loading then maps it, or reports why not.
// Plain C calls only, as the small hvcore program uses it too.
#include <dlfcn.h>

#include <climits>
#include <cstdio>
#include <cstring>

inline void LoadLibrariesInOrder(const char* orderFile) {
  std::FILE* order = std::fopen(orderFile, "r");
  if (order == nullptr) return;
  char name[PATH_MAX];
  while (std::fgets(name, sizeof(name), order) != nullptr) {
    name[std::strcspn(name, "\r\n")] = '\0';
    if (name[0] != '\0') dlopen(name, RTLD_LAZY | RTLD_LOCAL);
  }
  std::fclose(order);
}
