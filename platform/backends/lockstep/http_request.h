// What a browser asks the host's page server: the head of one HTTP/1.1
// request, read from outside bytes. Only what the server needs is kept:
// the method, the target and the headers, names in lower case. A head is
// at most kMaxHeadBytes; anything longer or not of the grammar is refused
// before it is whole.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kamrel::platform::net {

inline constexpr std::size_t kMaxHeadBytes = 8 * 1024;
inline constexpr std::size_t kMaxHeaders = 64;

struct HttpRequest {
  std::string Method;
  std::string Target;
  std::vector<std::pair<std::string, std::string>> Headers;  // names in lower case

  // The value of header `name` (lower case); nothing where it is missing.
  // A header given twice counts as missing: the server trusts neither.
  std::optional<std::string_view> Header(std::string_view name) const;
  // Whether header `name` lists `token` among its comma-separated values,
  // in any case ("Connection: keep-alive, Upgrade").
  bool HasToken(std::string_view name, std::string_view token) const;
};

enum class HttpHead : unsigned char {
  Incomplete,  // more bytes may make it whole
  Whole,       // `request` holds it, `used` its length with the empty line
  Bad,         // no request of HTTP/1.x
  TooLarge,    // over kMaxHeadBytes, or too many headers
};

// Reads the head at the start of `bytes`.
HttpHead ParseHttpHead(std::string_view bytes, HttpRequest& request, std::size_t& used);

}  // namespace kamrel::platform::net
