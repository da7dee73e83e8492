// A library loaded while the program runs instead of by the dynamic loader
// at its start: the program starts without it, and runs on where it is not
// installed.
#pragma once

#include <memory>
#include <string>

namespace kamrel::platform {

class SharedLibrary {
 public:
  // The library `file` (a name the loader looks for, or a path); null, with
  // `error` saying why, when it cannot be loaded. A library loaded stays
  // loaded until the process ends: threads of its own may still be in it.
  static std::unique_ptr<SharedLibrary> Open(const std::string& file, std::string& error);

  // Sets `function` to the library's function `name`; false when it has none.
  template <typename Function>
  bool Find(Function*& function, const char* name) const {
    function = reinterpret_cast<Function*>(Symbol(name));
    return function != nullptr;
  }

 private:
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  void* Symbol(const char* name) const;

  void* handle_;
};

}  // namespace kamrel::platform
