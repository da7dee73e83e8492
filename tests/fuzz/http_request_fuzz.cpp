// The page server's reading of a request's head on any bytes, whole and
// cut anywhere: a head is never read past its bound, a cut never reads
// further than the whole, and every header read is of the grammar.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/backends/lockstep/http_request.h"

using namespace kamrel::platform::net;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  HttpRequest request;
  std::size_t used = 0;
  const HttpHead whole = ParseHttpHead(bytes, request, used);
  if (whole == HttpHead::Whole) {
    if (used > size || used > kMaxHeadBytes || request.Headers.size() > kMaxHeaders) std::abort();
    for (const auto& [name, value] : request.Headers) {
      if (name.empty() || value.find_first_of("\r\n") != std::string_view::npos) std::abort();
    }
    // What came before the end of the head was waiting for more.
    HttpRequest cut;
    std::size_t cut_used = 0;
    if (ParseHttpHead(bytes.substr(0, used - 1), cut, cut_used) == HttpHead::Whole) std::abort();
  }
  if (whole == HttpHead::Incomplete && size > kMaxHeadBytes) std::abort();
  return 0;
}
