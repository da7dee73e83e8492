// Where a call was written, filled in at the call site: what
// std::source_location gives, for compilers whose standard library lacks it
// (clang 14 with the library of g++ 12, which the fuzz build uses).
#pragma once

namespace kamrel {

class SourceLocation {
 public:
  static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                          unsigned line = __builtin_LINE()) {
    return SourceLocation(file, line);
  }
  constexpr const char* file_name() const { return file_; }
  constexpr unsigned line() const { return line_; }

 private:
  constexpr SourceLocation(const char* file, unsigned line) : file_(file), line_(line) {}
  const char* file_;
  unsigned line_;
};

}  // namespace kamrel
