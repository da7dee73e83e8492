// A library loaded while the program runs instead of by the dynamic loader
// at its start: the program starts without it, and runs on where it is not
// installed. Each library the program loads this way has a table of the
// functions it calls, filled through Take, and a LibraryName.
#pragma once

#include <memory>
#include <string>

namespace kamrel::platform {

// A library as the program asks for it: the file the loader looks for, the
// variable of the environment that names another file instead (the tests'
// way to a missing one), and the Debian package that brings the file.
struct LibraryName {
  const char* File;
  const char* Variable;
  const char* Package;
};

class SharedLibrary {
 public:
  // The library `file` (a name the loader looks for, or a path); null, with
  // `error` saying why, when it cannot be loaded. A library loaded stays
  // loaded until the process ends: threads of its own may still be in it.
  static std::unique_ptr<SharedLibrary> Open(const std::string& file, std::string& error);
  // The library `name`; null, with `error` saying in German which file
  // cannot be loaded and which package brings it.
  static std::unique_ptr<SharedLibrary> Load(const LibraryName& name, std::string& error);

  // Sets `function` to the library's function `name`; false when it has none.
  template <typename Function>
  bool Find(Function*& function, const char* name) const {
    function = reinterpret_cast<Function*>(Symbol(name));
    return function != nullptr;
  }
  // The same, with `error` saying in German that the library is too old.
  template <typename Function>
  bool Take(Function*& function, const char* name, std::string& error) const {
    if (Find(function, name)) return true;
    error = file_ + " ist zu alt (ohne " + name + ")";
    return false;
  }

 private:
  SharedLibrary(void* handle, std::string file) : handle_(handle), file_(std::move(file)) {}
  void* Symbol(const char* name) const;

  void* handle_;
  std::string file_;
};

// A library's table of functions, loaded once for the process: where the
// library cannot be used, `Error` says why in German.
template <typename Table>
struct LoadedLibrary {
  Table Functions;
  std::string Error;
};

// Loads `name` and fills its table with `take(library, table, error)`,
// which takes each function the program calls.
template <typename Table, typename Take>
LoadedLibrary<Table> LoadLibrary(const LibraryName& name, Take take) {
  LoadedLibrary<Table> loaded;
  const std::unique_ptr<SharedLibrary> library = SharedLibrary::Load(name, loaded.Error);
  if (library && !take(*library, loaded.Functions, loaded.Error)) loaded.Functions = Table{};
  return loaded;
}

// For a table used without its library: the program asks whether a library
// loads before it calls any of it, so this is a fault of the program. Says
// `error` on standard error and aborts.
[[noreturn]] void UsedWithoutItsLibrary(const std::string& error);

}  // namespace kamrel::platform
