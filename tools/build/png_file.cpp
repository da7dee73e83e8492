/*
 * Checks a block of 8-bit RGB or RGBA pixels against its stated size and writes it through libpng
 * to a temporary file, which takes the final name only once complete.
 */
#include "tools/build/png_file.h"

#include <png.h>

#include <cstdio>

namespace kamrel::tools {

bool WritePng(const std::string& path, int width, int height, bool alpha,
              std::span<const std::uint8_t> pixels) {
  const std::size_t row_bytes = static_cast<std::size_t>(width) * (alpha ? 4 : 3);
  // A 16 by 16 picture with alpha needs exactly 16 * 4 * 16 = 1024 bytes.
  if (width <= 0 || height <= 0 || pixels.size() != row_bytes * height) return false;
  const std::string temporary = path + ".new";
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // An error in the libpng calls below jumps back here, and the half-written file is removed.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    std::remove(temporary.c_str());
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) png_write_row(png, pixels.data() + row_bytes * y);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  const bool written = std::fflush(file) == 0 && !std::ferror(file);
  // fclose stands first so that the file is closed whatever the flush reported, and before any
  // rename or removal.
  if (std::fclose(file) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace kamrel::tools
