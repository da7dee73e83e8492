// Packs the page into one file: the program's script, and its module
// gzipped and in base64, put into the page's shell where @KAMREL_SCRIPT@
// and @KAMREL_MODULE@ stand. The browser unpacks the module with
// DecompressionStream; served gzipped, the page is a quarter smaller than
// with the module's own base64, which gzip packs badly. A host program, run
// by the web build.
#include <zlib.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/file_bytes.h"

namespace {

using kamrel::platform::ReadFileBytes;
using kamrel::platform::WriteFileBytes;

std::string Gzipped(const std::vector<std::uint8_t>& bytes) {
  z_stream stream{};
  // 15 + 16: a gzip header and trailer around the deflate stream.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    return {};
  }
  std::string packed(deflateBound(&stream, bytes.size()), '\0');
  stream.next_in = const_cast<Bytef*>(bytes.data());
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(packed.data());
  stream.avail_out = static_cast<uInt>(packed.size());
  const bool done = deflate(&stream, Z_FINISH) == Z_STREAM_END;
  packed.resize(done ? stream.total_out : 0);
  deflateEnd(&stream);
  return packed;
}

std::string Base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    std::uint32_t group = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (left > 1) group |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    if (left > 2) group |= static_cast<std::uint8_t>(bytes[i + 2]);
    text += kDigits[group >> 18 & 63];
    text += kDigits[group >> 12 & 63];
    text += left > 1 ? kDigits[group >> 6 & 63] : '=';
    text += left > 2 ? kDigits[group & 63] : '=';
  }
  return text;
}

// `text` with its one `mark` replaced by `with`; false if it is not there once.
bool ReplaceOnce(std::string& text, std::string_view mark, std::string_view with) {
  const std::size_t at = text.find(mark);
  if (at == std::string::npos || text.find(mark, at + 1) != std::string::npos) return false;
  text.replace(at, mark.size(), with);
  return true;
}

bool Read(const char* path, std::vector<std::uint8_t>& bytes) {
  if (ReadFileBytes(path, bytes)) return true;
  std::perror(path);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: kamrel_page_packer SHELL.html SCRIPT.js MODULE.wasm OUT.html\n");
    return 2;
  }
  std::vector<std::uint8_t> shell, script, module;
  if (!Read(argv[1], shell) || !Read(argv[2], script) || !Read(argv[3], module)) return 1;
  std::string page(shell.begin(), shell.end());
  const std::string_view code(reinterpret_cast<const char*>(script.data()), script.size());
  if (code.find("</script") != std::string_view::npos) {
    std::fprintf(stderr, "kamrel_page_packer: %s holds </script and cannot go into a page\n",
                 argv[2]);
    return 1;
  }
  const std::string packed = Gzipped(module);
  if (packed.empty()) {
    std::fprintf(stderr, "kamrel_page_packer: %s not packed\n", argv[3]);
    return 1;
  }
  // The module first: the script may hold either mark itself.
  if (!ReplaceOnce(page, "@KAMREL_MODULE@", Base64(packed)) ||
      !ReplaceOnce(page, "@KAMREL_SCRIPT@", code)) {
    std::fprintf(stderr, "kamrel_page_packer: %s lacks @KAMREL_SCRIPT@ or @KAMREL_MODULE@\n",
                 argv[1]);
    return 1;
  }
  // Written aside first, so that a failure leaves the last page as it was.
  const std::string out = argv[4], aside = out + ".new";
  if (!WriteFileBytes(aside, page) || std::rename(aside.c_str(), out.c_str()) != 0) {
    std::perror(out.c_str());
    std::remove(aside.c_str());
    return 1;
  }
  return 0;
}
