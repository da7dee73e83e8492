/*
 * Reads the head of an HTTP request out of the bytes gathered so far and answers questions about
 * its headers. ParseHttpHead() keeps no state between calls: on Incomplete the caller comes back
 * with the same bytes and more behind them, and parsing starts over. `used` is set only with
 * Whole, and on any other result the request may be partly filled. Header names are stored in
 * lower case and Header() compares them exactly, so lookups must pass lower case.
 */
#include "platform/backends/lockstep/http_request.h"

#include <algorithm>

namespace kamrel::platform::net {

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameLetters(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters from `b` as `a` has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Lower(x) == Lower(y); });
}

// RFC 9110's token characters: what a method and a header name are made of.
bool TokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool Token(std::string_view text) {
  // all_of is true for an empty range, hence the separate test.
  return !text.empty() && std::all_of(text.begin(), text.end(), TokenChar);
}

// Visible characters, blanks and tabs, and bytes of other scripts: no
// control characters.
bool FieldText(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    // Where char is signed, bytes from 0x80 up would be negative and fail the test against 0x20.
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte != 0x7F);
  });
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Splits at the first two spaces: "GET /a HTTP/1.1" has them at 3 and 6, which gives the target
// "/a". A third space lands in the version and fails the comparison there.
bool RequestLine(std::string_view line, HttpRequest& request) {
  const std::size_t first = line.find(' ');
  if (first == std::string_view::npos) return false;
  const std::size_t second = line.find(' ', first + 1);
  if (second == std::string_view::npos) return false;
  const std::string_view method = line.substr(0, first);
  const std::string_view target = line.substr(first + 1, second - first - 1);
  const std::string_view version = line.substr(second + 1);
  if (!Token(method) || target.empty() || !FieldText(target) ||
      target.find_first_of(" \t") != std::string_view::npos) {
    return false;
  }
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return false;
  request.Method = method;
  request.Target = target;
  return true;
}

}  // namespace

std::optional<std::string_view> HttpRequest::Header(std::string_view name) const {
  std::optional<std::string_view> found;
  for (const auto& [key, value] : Headers) {
    if (key != name) continue;
    // A header given twice counts as absent, so no caller acts on one of two conflicting values.
    if (found) return std::nullopt;
    found = value;
  }
  return found;
}

bool HttpRequest::HasToken(std::string_view name, std::string_view token) const {
  const std::optional<std::string_view> value = Header(name);
  if (!value) return false;
  std::string_view rest = *value;
  // For "keep-alive, Upgrade" and the token "upgrade", the first round cuts at the comma and
  // fails, and the second trims " Upgrade" and matches.
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    if (SameLetters(Trimmed(rest.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return false;
}

HttpHead ParseHttpHead(std::string_view bytes, HttpRequest& request, std::size_t& used) {
  request = {};
  std::size_t at = 0;
  bool first = true;
  for (;;) {
    const std::size_t end = bytes.find("\r\n", at);
    if (end == std::string_view::npos) {
      // A line not ended yet: too long already, or bad already, or wait.
      const std::string_view partial = bytes.substr(at);
      if (bytes.size() > kMaxHeadBytes) return HttpHead::TooLarge;
      // A '\r' at the very end may be half of a line end whose '\n' is still to come, so it is
      // left out of the check.
      if (!FieldText(partial.substr(0, partial.size() - (partial.ends_with('\r') ? 1 : 0)))) {
        return HttpHead::Bad;
      }
      return HttpHead::Incomplete;
    }
    // Needed besides the check above, since an overlong head can arrive with its line ends in
    // place.
    if (end + 2 > kMaxHeadBytes) return HttpHead::TooLarge;
    const std::string_view line = bytes.substr(at, end - at);
    at = end + 2;
    if (first) {
      if (!RequestLine(line, request)) return HttpHead::Bad;
      first = false;
      continue;
    }
    if (line.empty()) {
      used = at;
      return HttpHead::Whole;
    }
    // Only the first colon splits: "Host: a:80" becomes "host" and "a:80". A blank before the
    // colon fails Token().
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || !Token(line.substr(0, colon)) ||
        !FieldText(line.substr(colon + 1))) {
      return HttpHead::Bad;
    }
    if (request.Headers.size() == kMaxHeaders) return HttpHead::TooLarge;
    std::string name(line.substr(0, colon));
    std::transform(name.begin(), name.end(), name.begin(), Lower);
    request.Headers.emplace_back(std::move(name), std::string(Trimmed(line.substr(colon + 1))));
  }
}

}  // namespace kamrel::platform::net
