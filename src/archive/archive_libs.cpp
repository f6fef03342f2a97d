// The loader. A library is looked for by the soname the build linked its
// headers against, never by a path from outside, and loaded with its own
// symbols kept to itself. A loaded library is never unloaded: the readers'
// handles and callbacks may outlive any one table lookup, and libcrypto and
// the others it drew in do not expect to be unmapped.
#include "archive/archive_libs.h"

#include <dlfcn.h>

namespace pelko {

namespace {

template <class Table>
struct Library {
  std::vector<std::string> Names;  // empty: the built-in soname
  bool Tried = false;
  bool Loaded = false;
  Table T;
};

Library<LibZip>& Zip() {
  static Library<LibZip> lib;
  return lib;
}

Library<LibArchive>& Archive() {
  static Library<LibArchive> lib;
  return lib;
}

// Fills t from the first of names that opens and has every function.
template <class Table, class Resolve>
bool Load(const std::vector<std::string>& names, Table* t, Resolve resolve) {
  for (const std::string& name : names) {
    void* h = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) continue;
    Table found;
    if (resolve(h, &found)) {
      *t = found;
      return true;
    }
    dlclose(h);
  }
  return false;
}

template <class Table, class Resolve>
const Table* Get(Library<Table>& lib, const char* soname, Resolve resolve) {
  if (!lib.Tried) {
    lib.Tried = true;
    const std::vector<std::string> names =
        lib.Names.empty() ? std::vector<std::string>{soname} : lib.Names;
    // A table already handed out is overwritten only by a complete one
    // from the same library.
    lib.Loaded = Load(names, &lib.T, resolve);
  }
  return lib.Loaded ? &lib.T : nullptr;
}

// dlsym gives an object pointer; POSIX makes it convertible to the
// function's own type.
#define PELKO_RESOLVE(f)                                 \
  t->f = reinterpret_cast<decltype(&::f)>(dlsym(h, #f)); \
  if (t->f == nullptr) return false;

bool ResolveZip(void* h, LibZip* t) {
  PELKO_LIBZIP_FUNCTIONS(PELKO_RESOLVE)
  return true;
}

bool ResolveArchive(void* h, LibArchive* t) {
  PELKO_LIBARCHIVE_FUNCTIONS(PELKO_RESOLVE)
  return true;
}

#undef PELKO_RESOLVE

}  // namespace

const LibZip* LoadLibZip() {
  return Get(Zip(), PELKO_LIBZIP_SONAME, ResolveZip);
}

const LibArchive* LoadLibArchive() {
  return Get(Archive(), PELKO_LIBARCHIVE_SONAME, ResolveArchive);
}

void SetArchiveLibNamesForTest(const std::vector<std::string>& zip,
                               const std::vector<std::string>& archive) {
  Zip().Names = zip;
  Zip().Tried = false;
  Archive().Names = archive;
  Archive().Tried = false;
}

}  // namespace pelko
