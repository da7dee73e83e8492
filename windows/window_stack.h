// The stack of overlapping text windows. Every window keeps an image of
// the cells it occupies and a mask of the cells others hide, so the stack
// gives the screen back by itself when windows close; nothing is redrawn
// by its owner. When the heap budget runs short, the image of a lower
// window moves to a swap file until the window is selected again.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "base/short_string.h"
#include "screen/screen_module.h"
#include "windows/checked_files.h"
#include "windows/program_control.h"
#include "windows/text_writer.h"

namespace kamrel::windows {

class IoErrorTexts;

using AttrQuad = std::array<std::uint8_t, 4>;

inline constexpr std::string_view kDefaultFrame = "\xCD\xBA\xC9\xBB\xC8\xBC\xB5\xC6\xD0\xD2";
inline constexpr std::string_view kSingleFrame = "\xC4\xB3\xDA\xBF\xC0\xD9\xB4\xC3\xC1\xC2";
inline constexpr AttrQuad kDefaultFrameAttrs = {0x02, 0x0E, 0x71, 0x74};
inline constexpr AttrQuad kDefaultTitleAttrs = {0x30, 0x4F, 0x1F, 0xF4};

struct WindowRec {
  std::int16_t Handle = 0;
  std::uint8_t Y1 = 1, Y2 = 1, X1 = 1, X2 = 1;  // inner rectangle, 1-based screen
  std::uint16_t OuterY1 = 1, OuterY2 = 1, OuterX1 = 1, OuterX2 = 1;
  std::uint8_t LastX = 1, LastY = 1;
  std::uint8_t Blank = ' ';
  std::uint8_t Attr = 0x07;
  std::uint8_t ColourIndex = 0;
  bool Swapped = false;
  AttrQuad Colours{};
  AttrQuad FrameAttrs{};
  AttrQuad TitleAttrs{};
  ShortString<127> Title;
  ShortString<10> FrameChars;
  ShortString<12> SwapName;
  WindowRec* Prev = nullptr;
  WindowRec* Next = nullptr;
  std::uint8_t* Image = nullptr;  // ScreenBytes of cells, then the cover mask
  std::uint8_t* Mask = nullptr;
};

class WindowStack {
 public:
  // `files` and `texts` are only bound here; InitWindows and swapping use them.
  WindowStack(screen::ScreenModule& screen, TextWriter& writer, ProgramControl& control,
              CheckedFiles& files, IoErrorTexts& texts);
  ~WindowStack();
  WindowStack(const WindowStack&) = delete;
  WindowStack& operator=(const WindowStack&) = delete;

  // Also loads the I/O error texts, when none are loaded yet.
  void InitWindows();
  // Handle of the new window, or -1 when no record could be had. X or Y 0 centres.
  std::int16_t OpenWindowStyled(std::uint8_t x, std::uint8_t y, std::uint8_t width,
                                std::uint8_t height, std::uint8_t blank, std::uint8_t colour_index,
                                const AttrQuad& colours, const AttrQuad& frame_attrs,
                                const AttrQuad& title_attrs, std::string_view frame_chars,
                                std::string_view title);
  std::int16_t OpenWindow(std::uint8_t x, std::uint8_t y, std::uint8_t width, std::uint8_t height,
                          std::string_view title);
  // Closes the window and negates the handle; handles <= 0 are ignored.
  void CloseWindow(std::int16_t& handle);
  bool SelectWindow(std::int16_t handle);
  bool SelectNextWindow();
  bool FindWindow(std::int16_t handle, WindowRec*& window);
  void DisposeWindows();

  void SetWindowBlankChar(std::uint8_t c);
  void SetWindowColourIndex(std::uint8_t index);
  void ResetWindowColourIndex();

  WindowRec* TopWindow = nullptr;
  WindowRec* FreeWindows = nullptr;
  std::int16_t NextWindowHandle = 0;
  std::int32_t HeapReserve = 8196;
  std::int32_t WindowMemLimit = 2147483647;
  std::int32_t WindowMemUsed = 0;
  std::uint16_t CellCount = 0;
  std::uint16_t ImageSize = 0;
  bool HighlightActive = true;
  bool HighlightAll = false;
  bool SwapEnabled = true;  // images may be written to swap files
  FilePath SwapDir{std::string_view("./")};

 private:
  // What a record costs the heap budget.
  static constexpr std::int32_t kRecordBytes = sizeof(WindowRec);

  struct Rect {
    int x1, y1, x2, y2;  // 1-based screen cells, inclusive
  };

  static Rect Outer(const WindowRec& w) { return {w.OuterX1, w.OuterY1, w.OuterX2, w.OuterY2}; }
  static bool Intersect(const WindowRec& a, const WindowRec& b, Rect& both);
  void PlaceWindow(WindowRec& w, std::uint8_t x, std::uint8_t y, std::uint8_t width,
                   std::uint8_t height) const;
  int CellIndex(int col, int row) const { return (row - 1) * screen_.info.ScreenCols + col - 1; }

  void SaveTopState();
  void MakeCurrent(WindowRec& w);
  void DrawWindowFrame(bool active);

  // ---- Images and cover masks ----
  bool CoveredAbove(const WindowRec& v, int col, int row) const;
  void SaveImage(WindowRec& w);
  void RestoreCovered(WindowRec& w);
  void BlankVisible(WindowRec& w);
  void MarkCovered(WindowRec* from);
  void Uncover(WindowRec& v, const WindowRec& w);
  void UncoverAll(const WindowRec& w);

  // ---- The ring and the records ----
  void LinkAbove(WindowRec& w, WindowRec& below);
  void Unlink(WindowRec& w);
  void ReleaseWindowRec(WindowRec& w);
  bool AllocWindowRec(WindowRec*& r);
  bool AllocImage(WindowRec& r, bool top_may_go = false);
  void FreeRecord(WindowRec& r);
  void FreeImage(WindowRec& w);

  // ---- Images moved out to swap files ----
  // The lowest window with an image and a handle above 0, below the top or,
  // with `top_too`, the top itself; none that is being swapped out already.
  bool FindSwapVictim(WindowRec*& victim, bool top_too = false);
  bool SwapOut(WindowRec& v);
  // Reads V's image from its swap file into `block`; the file stays until
  // V is on the screen again.
  bool SwapIn(WindowRec& v, std::span<std::uint8_t> block);
  void TransferImage(WindowRec& from, WindowRec& to);
  void DeleteSwapFile(WindowRec& w);
  // Gives swapped-out W its image back while the old top still leads the
  // stack, so that a retry dialog on the way finds the stack whole.
  bool BringBack(WindowRec& w);
  // An image block for W: a free record's, a new one, or a swapped-out window's.
  bool TakeImage(WindowRec& w);
  FilePath SwapPath(const WindowRec& w) const;

  screen::ScreenModule& screen_;
  TextWriter& writer_;
  ProgramControl& control_;
  CheckedFiles& files_;
  IoErrorTexts& texts_;
  // Windows whose image is being written out: a dialog about that may make
  // room by swapping out another window, never one of these. While all
  // windows are disposed, nothing is swapped out.
  std::vector<const WindowRec*> swapping_out_;
  bool disposing_ = false;
  // The memory behind the records and images; the ring only points into it.
  std::vector<std::unique_ptr<WindowRec>> records_;
  std::vector<std::unique_ptr<std::uint8_t[]>> images_;
};

}  // namespace kamrel::windows
