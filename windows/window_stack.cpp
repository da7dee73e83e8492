/*
 * Overlapping text windows kept in a ring: TopWindow is the front, Next leads one window down, and
 * the bottom leads back to the front. A window in memory has a copy of its cells and a mask that
 * marks those hidden by windows above. When another window comes to the front, the old one's
 * settings and cells are saved, the ring is relinked, the covered windows get their marks, and a
 * returning window takes its hidden cells back. When memory runs short a window goes out to a swap
 * file to make room; closed records wait on a free list.
 */
#include "windows/window_stack.h"

#include <algorithm>
#include <utility>

#include "base/clamp.h"
#include "base/cp437.h"
#include "screen/formatting.h"
#include "windows/error_texts.h"

namespace kamrel::windows {

using namespace kamrel::literals;

WindowStack::WindowStack(screen::ScreenModule& screen, TextWriter& writer, ProgramControl& control,
                         CheckedFiles& files, IoErrorTexts& texts)
    : screen_(screen), writer_(writer), control_(control), files_(files), texts_(texts) {
  // A window opened before InitWindows still gets an image of the right size.
  CellCount = static_cast<std::uint16_t>(screen_.info.ScreenBytes / 2);
  // A page of 80 by 25 has 4000 bytes and 2000 cells, so an image takes 6000: the cells first,
  // then one mask byte for each.
  ImageSize = static_cast<std::uint16_t>(screen_.info.ScreenBytes + CellCount);
}

WindowStack::~WindowStack() = default;

void WindowStack::InitWindows() {
  // Has to precede the new sizes: the images are given back to the heap at the ImageSize they were
  // taken with.
  DisposeWindows();
  // Swap files of runs that were killed: nothing will read them again.
  screen_.machine.Files().DeleteAbandonedTemporaries(SwapDir);
  const screen::ScreenInfo& info = screen_.info;
  CellCount = static_cast<std::uint16_t>(info.ScreenBytes / 2);
  ImageSize = static_cast<std::uint16_t>(info.ScreenBytes + CellCount);
  if (OpenWindowStyled(1, 1, info.ScreenCols, info.ScreenRows, info.BlankChar, info.ColourSetIndex,
                       screen::kDefaultColourSet, kDefaultFrameAttrs, kDefaultTitleAttrs, {},
                       {}) < 0) {
    writer_.WriteLine("Windows.InitWindows: Nicht genügend Hauptspeicher."_cp);
    TopWindow = nullptr;
    control_.Terminate(0);
  }
  if (texts_.ErrorTexts == nullptr) {
    texts_.LoadErrorTexts(texts_.ErrorTexts, texts_.MsgPath, kErrorTextFile);
  }
}

// ---- Opening, selecting, closing ----

void WindowStack::PlaceWindow(WindowRec& w, std::uint8_t x, std::uint8_t y, std::uint8_t width,
                              std::uint8_t height) const {
  const int cols = screen_.info.ScreenCols;
  const int rows = screen_.info.ScreenRows;
  const int f = w.FrameChars.Empty() ? 0 : 1;
  const int t = f == 1 || !w.Title.Empty() ? 1 : 0;  // the row of the top line or the title
  // Frame and title come on top of the inner size, and x and y name the first inner cell. On 80 by
  // 25, a framed 38 by 6 window with x and y 0 gets columns 22 to 59 and rows 10 to 15; its outer
  // rectangle runs from 21 to 60 and from 9 to 16.
  const int inner_width = Clamp(width, 1, cols - 2 * f);
  const int inner_height = Clamp(height, 1, rows - f - t);
  int left = x == 0 ? (cols - inner_width) / 2 + 1 : x;
  int top = y == 0 ? (rows - inner_height) / 2 + 1 : y;
  // The inner sizes leave room for the frame and the title, so neither range is empty.
  left = Clamp(left, f + 1, cols - inner_width - f + 1);
  top = Clamp(top, t + 1, rows - inner_height - f + 1);
  w.X1 = static_cast<std::uint8_t>(left);
  w.Y1 = static_cast<std::uint8_t>(top);
  w.X2 = static_cast<std::uint8_t>(left + inner_width - 1);
  w.Y2 = static_cast<std::uint8_t>(top + inner_height - 1);
  w.OuterX1 = static_cast<std::uint16_t>(w.X1 - f);
  w.OuterX2 = static_cast<std::uint16_t>(w.X2 + f);
  w.OuterY1 = static_cast<std::uint16_t>(w.Y1 - t);
  w.OuterY2 = static_cast<std::uint16_t>(w.Y2 + f);
}

std::int16_t WindowStack::OpenWindowStyled(std::uint8_t x, std::uint8_t y, std::uint8_t width,
                                           std::uint8_t height, std::uint8_t blank,
                                           std::uint8_t colour_index, const AttrQuad& colours,
                                           const AttrQuad& frame_attrs, const AttrQuad& title_attrs,
                                           std::string_view frame_chars, std::string_view title) {
  WindowRec* r = nullptr;
  // Done before the new record is linked, so a failure leaves no half-linked window in the ring.
  if (!AllocWindowRec(r)) return -1;
  WindowRec* o = TopWindow;
  if (o != nullptr) {
    // The state goes first, since drawing the frame moves the cursor. The image comes last, so
    // that it holds the frame in its inactive look.
    SaveTopState();
    DrawWindowFrame(false);
    SaveImage(*o);
    LinkAbove(*r, *o);
  } else {
    r->Prev = r->Next = r;
  }
  r->FrameChars = frame_chars;
  r->Title = title;
  PlaceWindow(*r, x, y, width, height);
  // From here the frame, the blank character and the colour index go to the new record, as those
  // helpers work on TopWindow.
  TopWindow = r;
  r->LastX = r->LastY = 1;
  r->Attr = screen_.text.CurAttr();
  r->Blank = blank;
  r->ColourIndex = colour_index;
  r->Colours = colours;
  r->FrameAttrs = frame_attrs;
  r->TitleAttrs = title_attrs;
  control_.CheckPointer(r->Mask);
  // A reused image still has the marks of its last owner, and nothing lies above a new top window.
  std::fill_n(r->Mask, CellCount, 0);
  if (o != nullptr) MarkCovered(o);

  screen::TextScreen& text = screen_.text;
  text.ColourSet = r->Colours;
  SetWindowBlankChar(blank);
  SetWindowColourIndex(colour_index);
  DrawWindowFrame(HighlightActive);
  text.SetWindow(r->X1, r->Y1, r->X2, r->Y2);
  text.AttrLow();
  text.ClearWindow();
  return r->Handle;
}

std::int16_t WindowStack::OpenWindow(std::uint8_t x, std::uint8_t y, std::uint8_t width,
                                     std::uint8_t height, std::string_view title) {
  return OpenWindowStyled(x, y, width, height, screen_.info.BlankChar, screen_.info.ColourSetIndex,
                          screen::kDefaultColourSet, kDefaultFrameAttrs, kDefaultTitleAttrs,
                          kDefaultFrame, title);
}

void WindowStack::SaveTopState() {
  WindowRec& o = *TopWindow;
  screen_.text.GetCursorPos(o.LastX, o.LastY);
  o.Attr = screen_.text.CurAttr();
  o.Blank = screen_.info.BlankChar;
  o.ColourIndex = screen_.info.ColourSetIndex;
  o.Colours = screen_.text.ColourSet;
}

// w must be TopWindow already: the setters and the frame act on that. The cursor comes last
// because LastX and LastY count inside w's own area.
void WindowStack::MakeCurrent(WindowRec& w) {
  screen::TextScreen& text = screen_.text;
  text.SetCurAttr(w.Attr);
  text.ColourSet = w.Colours;
  SetWindowColourIndex(w.ColourIndex);
  SetWindowBlankChar(w.Blank);
  DrawWindowFrame(HighlightActive);
  text.SetWindow(w.X1, w.Y1, w.X2, w.Y2);
  text.SetCursorPos(w.LastX, w.LastY);
}

void WindowStack::DrawWindowFrame(bool active) {
  control_.CheckPointer(TopWindow);
  const WindowRec& w = *TopWindow;
  const bool framed = !w.FrameChars.Empty();
  if (!framed && w.Title.Empty()) return;
  screen::TextScreen& text = screen_.text;
  const screen::ScreenInfo& info = screen_.info;
  text.SetWindow(1, 1, info.ScreenCols, info.ScreenRows);
  const std::uint8_t kept_attr = text.CurAttr();
  const int f = framed ? 1 : 0;
  // Framed and 38 wide, the window has 36 cells for the title between the brackets. At width 2
  // none is left, and the top line is drawn through in its place.
  const int title_width = w.X2 - w.X1 + 1 - 2 * f;
  const bool brackets = framed && !w.Title.Empty() && title_width > 0;
  const bool lit = (active || HighlightAll) && HighlightActive;
  // Any index but 1 is the normal set, as for the attribute modes.
  const int attr_index = (info.ColourSetIndex == 1 ? 2 : 0) + (lit ? 1 : 0);
  const bool colour = screen_.display_state.ColourMode;
  if (framed) {
    if (colour) {
      // Entries 0 and 1 are the normal set, plain and lit, 2 and 3 the second set: a lit window
      // with colour index 1 takes entry 3.
      text.SetCurAttr(w.FrameAttrs[attr_index]);
    } else {
      text.AttrMode(lit ? "H" : "L");
    }
    writer_.DrawBox(w.OuterX1, w.OuterY1, w.OuterX2, w.OuterY2, w.FrameChars, brackets);
    if (brackets) {
      const auto frame_char = [&](std::size_t i) {
        return i < w.FrameChars.Length() ? w.FrameChars[i] : std::uint8_t{' '};
      };
      text.SetCursorPos(w.X1, static_cast<std::uint8_t>(w.OuterY1));
      writer_.WriteChar(frame_char(6));
      text.SetCursorPos(w.X2, static_cast<std::uint8_t>(w.OuterY1));
      writer_.WriteChar(frame_char(7));
    }
  }
  if (!w.Title.Empty() && title_width > 0) {
    if (colour) {
      text.SetCurAttr(w.TitleAttrs[attr_index]);
    } else {
      text.AttrMode(lit ? "RB" : "R");
    }
    String255 shown(w.Title);
    shown.Truncate(static_cast<std::size_t>(title_width));
    screen::PadCentre(shown, ' ', static_cast<std::uint8_t>(title_width));
    text.SetCursorPos(static_cast<std::uint8_t>(w.X1 + f), static_cast<std::uint8_t>(w.OuterY1));
    writer_.WriteStr(shown);
  }
  // Attribute and window are put back but not the cursor, which callers save before or set after.
  text.SetCurAttr(kept_attr);
  text.SetWindow(w.X1, w.Y1, w.X2, w.Y2);
}

bool WindowStack::SelectWindow(std::int16_t handle) {
  if (TopWindow != nullptr && TopWindow->Handle == handle) return true;
  WindowRec* w = nullptr;
  if (!FindWindow(handle, w)) return false;
  if (w == TopWindow) return true;
  const bool swapped = w->Swapped;
  if (swapped && !BringBack(*w)) {
    // The old top stays on top, drawn as it would have been left.
    SaveTopState();
    DrawWindowFrame(false);
    SaveImage(*TopWindow);
    return false;
  }
  WindowRec& o = *TopWindow;
  SaveTopState();
  // A top swapped out to make room has left the screen already.
  if (!o.Swapped) {
    DrawWindowFrame(false);
    SaveImage(o);
  }
  // Choosing C from the ring A, B, C gives C, A, B: the old top moves down one place and the
  // others keep their order.
  Unlink(*w);
  LinkAbove(*w, o);
  TopWindow = w;
  // The others are marked where w now hides them, then w takes its own hidden cells back from its
  // image.
  MarkCovered(w->Next);
  RestoreCovered(*w);
  MakeCurrent(*w);
  if (swapped) DeleteSwapFile(*w);
  return true;
}

bool WindowStack::SelectNextWindow() {
  if (TopWindow == nullptr) return false;
  control_.CheckPointer(TopWindow->Next);
  return SelectWindow(TopWindow->Next->Handle);
}

bool WindowStack::FindWindow(std::int16_t handle, WindowRec*& window) {
  WindowRec* w = TopWindow;
  if (w == nullptr) return false;
  do {
    if (w->Handle == handle) {
      window = w;
      return true;
    }
    w = w->Next;
    control_.CheckPointer(w);
  } while (w != TopWindow);
  return false;
}

void WindowStack::CloseWindow(std::int16_t& handle) {
  WindowRec* w = nullptr;
  if (handle <= 0 || !FindWindow(handle, w)) return;
  screen::TextScreen& text = screen_.text;
  const std::uint8_t kept_attr = text.CurAttr();
  // A window swapped out shows nothing, and has no mask to blank by.
  if (!w->Swapped) BlankVisible(*w);
  // Neither frame nor title may come back when the window is redrawn inactive
  // on its way out.
  w->FrameChars.Clear();
  w->Title.Clear();
  if (w->Next == w) {
    ReleaseWindowRec(*w);
    text.SetWindow(1, 1, screen_.info.ScreenCols, screen_.info.ScreenRows);
    text.ClearWindow();
  } else {
    // The next window comes to the top first, which restores its hidden cells, so the walk below
    // can stop at the top.
    if (w == TopWindow) {
      if (!SelectNextWindow()) return;
    } else {
      text.SetCurAttr(kept_attr);  // the top window writes on as before
    }
    // Read before the release, which turns Next into the free list's link.
    WindowRec* n = w->Next;
    if (w->Swapped) DeleteSwapFile(*w);
    ReleaseWindowRec(*w);
    // Only windows beneath can have been hidden. The closed one has left the ring, so CoveredAbove
    // no longer counts it, while its rectangle is still readable.
    for (WindowRec* v = n; v != TopWindow; v = v->Next) {
      control_.CheckPointer(v);
      Uncover(*v, *w);
    }
  }
  // 3 becomes -3, so a second close with this variable does nothing.
  handle = static_cast<std::int16_t>(-handle);
}

void WindowStack::DisposeWindows() {
  // Names first: a dialog about a file that will not go may open a window.
  std::vector<FilePath> swap_files;
  for (const std::unique_ptr<WindowRec>& record : records_) {
    if (record->Swapped) swap_files.push_back(SwapPath(*record));
  }
  const bool was_disposing = std::exchange(disposing_, true);
  for (const FilePath& name : swap_files) files_.DeleteCheckedFile(name);
  disposing_ = was_disposing;
  // The counts are needed before the lists are emptied: three records and two images give back
  // three times kRecordBytes plus twice ImageSize.
  screen_.machine.Heap().Release(static_cast<std::int32_t>(records_.size()) * kRecordBytes +
                                 static_cast<std::int32_t>(images_.size()) * ImageSize);
  records_.clear();
  images_.clear();
  TopWindow = nullptr;
  FreeWindows = nullptr;
  WindowMemUsed = 0;
}

// ---- Blank character and colour index ----

void WindowStack::SetWindowBlankChar(std::uint8_t c) {
  screen_.text.SetBlankChar(c);
  if (TopWindow != nullptr) TopWindow->Blank = c;
}

void WindowStack::SetWindowColourIndex(std::uint8_t index) {
  screen_.text.SetColourSetIndex(index);
  if (TopWindow != nullptr) TopWindow->ColourIndex = index;
}

void WindowStack::ResetWindowColourIndex() { SetWindowColourIndex(0); }

// ---- Images and cover masks ----
// Images are laid out like the page, so a cell has the same offset in both.

bool WindowStack::Intersect(const WindowRec& a, const WindowRec& b, Rect& both) {
  // Both ends count: outer columns 1 to 20 and 20 to 40 overlap in column 20.
  if (a.OuterX1 > b.OuterX2 || a.OuterX2 < b.OuterX1 || a.OuterY1 > b.OuterY2 ||
      a.OuterY2 < b.OuterY1) {
    return false;
  }
  both = {std::max(a.OuterX1, b.OuterX1), std::max(a.OuterY1, b.OuterY1),
          std::min(a.OuterX2, b.OuterX2), std::min(a.OuterY2, b.OuterY2)};
  return true;
}

bool WindowStack::CoveredAbove(const WindowRec& v, int col, int row) const {
  // Only reaching v ends the walk, so v must be in the ring. Windows swapped out cover nothing.
  for (const WindowRec* u = TopWindow; u != &v; u = u->Next) {
    control_.CheckPointer(u);
    if (!u->Swapped && col >= u->OuterX1 && col <= u->OuterX2 && row >= u->OuterY1 &&
        row <= u->OuterY2) {
      return true;
    }
  }
  return false;
}

// Right only while w is on top, for the page is copied as it stands, without regard to the mask.
void WindowStack::SaveImage(WindowRec& w) {
  control_.CheckPointer(w.Image);
  const Rect r = Outer(w);
  const std::uint16_t token = screen_.text.BeginScreenWrite();
  for (int row = r.y1; row <= r.y2; ++row) {
    std::copy_n(screen_.info.Cell(r.x1 - 1, row - 1), (r.x2 - r.x1 + 1) * 2,
                w.Image + CellIndex(r.x1, row) * 2);
  }
  screen_.text.EndScreenWrite(token);
}

void WindowStack::RestoreCovered(WindowRec& w) {
  control_.CheckPointer(w.Image);
  control_.CheckPointer(w.Mask);
  const Rect r = Outer(w);
  const std::uint16_t token = screen_.text.BeginScreenWrite();
  for (int row = r.y1; row <= r.y2; ++row) {
    for (int col = r.x1; col <= r.x2; ++col) {
      const int i = CellIndex(col, row);
      // Cells that were not hidden are still on the page and need no copy.
      if (w.Mask[i] == 0) continue;
      w.Mask[i] = 0;
      std::copy_n(w.Image + i * 2, 2, screen_.info.Cell(col - 1, row - 1));
    }
  }
  screen_.text.EndScreenWrite(token);
}

void WindowStack::BlankVisible(WindowRec& w) {
  control_.CheckPointer(w.Mask);
  screen_.text.AttrLow();
  const screen::ScreenInfo& info = screen_.info;
  const Rect r = Outer(w);
  const std::uint16_t token = screen_.text.BeginScreenWrite();
  for (int row = r.y1; row <= r.y2; ++row) {
    for (int col = r.x1; col <= r.x2; ++col) {
      // A marked cell shows another window, which must not be blanked.
      if (w.Mask[CellIndex(col, row)] != 0) continue;
      std::uint8_t* cell = info.Cell(col - 1, row - 1);
      cell[0] = info.BlankChar;
      cell[1] = info.CurAttr;
    }
  }
  screen_.text.EndScreenWrite(token);
}

void WindowStack::MarkCovered(WindowRec* from) {
  for (WindowRec* v = from; v != TopWindow; v = v->Next) {
    control_.CheckPointer(v);
    Rect both{};
    if (v->Image == nullptr || v->Swapped || !Intersect(*v, *TopWindow, both)) continue;
    // Only cells under the new top can have become hidden, so older marks elsewhere stay as they
    // are.
    for (int row = both.y1; row <= both.y2; ++row) {
      for (int col = both.x1; col <= both.x2; ++col) {
        std::uint8_t& mask = v->Mask[CellIndex(col, row)];
        if (mask == 0 && CoveredAbove(*v, col, row)) mask = 1;
      }
    }
  }
}

void WindowStack::Uncover(WindowRec& v, const WindowRec& w) {
  Rect both{};
  if (v.Image == nullptr || v.Swapped || !Intersect(v, w, both)) return;
  const std::uint16_t token = screen_.text.BeginScreenWrite();
  for (int row = both.y1; row <= both.y2; ++row) {
    for (int col = both.x1; col <= both.x2; ++col) {
      const int i = CellIndex(col, row);
      // A cell that a third window still covers keeps its mark until that one goes.
      if (v.Mask[i] == 0 || CoveredAbove(v, col, row)) continue;
      std::copy_n(v.Image + i * 2, 2, screen_.info.Cell(col - 1, row - 1));
      v.Mask[i] = 0;
    }
  }
  screen_.text.EndScreenWrite(token);
}

void WindowStack::UncoverAll(const WindowRec& w) {
  control_.CheckPointer(TopWindow);
  // The top is left out, having nothing above it that could have hidden it.
  for (WindowRec* v = TopWindow->Next; v != TopWindow; v = v->Next) {
    control_.CheckPointer(v);
    Uncover(*v, w);
  }
}

// ---- The ring and the records ----

void WindowStack::LinkAbove(WindowRec& w, WindowRec& below) {
  control_.CheckPointer(below.Prev);
  // below.Prev is read twice more before it is overwritten, so that step comes last. Putting D
  // above the top A of the ring A, B, C links it between C and A, which reads D, A, B, C once the
  // caller moves TopWindow.
  w.Prev = below.Prev;
  w.Next = &below;
  below.Prev->Next = &w;
  below.Prev = &w;
}

void WindowStack::Unlink(WindowRec& w) {
  control_.CheckPointer(w.Prev);
  control_.CheckPointer(w.Next);
  w.Prev->Next = w.Next;
  w.Next->Prev = w.Prev;
}

void WindowStack::ReleaseWindowRec(WindowRec& w) {
  // Nothing is freed: the record, with its image if it has one, waits on the free list, linked
  // through Next.
  if (w.Prev != nullptr) w.Prev->Next = w.Next;
  if (w.Next != nullptr) w.Next->Prev = w.Prev;
  w.Prev = nullptr;
  w.Next = FreeWindows;
  FreeWindows = &w;
  if (TopWindow == &w) TopWindow = nullptr;
}

bool WindowStack::AllocWindowRec(WindowRec*& r) {
  platform::RuntimeHeap& heap = screen_.machine.Heap();
  if (FreeWindows != nullptr) {
    // Prefer a record that still has its image.
    WindowRec* chosen = FreeWindows;
    WindowRec* before = nullptr;
    for (WindowRec *f = FreeWindows, *prev = nullptr; f != nullptr; prev = f, f = f->Next) {
      if (f->Image != nullptr) {
        chosen = f;
        before = prev;
        break;
      }
    }
    // The image is found before the record leaves the free list, so a failure keeps the list
    // whole.
    if (chosen->Image == nullptr && !AllocImage(*chosen)) return false;
    (before != nullptr ? before->Next : FreeWindows) = chosen->Next;
    // The record keeps the handle number it was first given.
    chosen->Prev = chosen->Next = nullptr;
    chosen->Swapped = false;
    r = chosen;
    return true;
  }
  const bool fits = heap.MemAvail() >= std::int64_t{HeapReserve} + kRecordBytes &&
                    heap.MaxAvail() >= kRecordBytes &&
                    std::int64_t{WindowMemUsed} + kRecordBytes <= WindowMemLimit;
  if (!fits) {
    // A record needs heap, not a buffer, so the victim's image is freed here and not handed on as
    // in AllocImage.
    WindowRec* victim = nullptr;
    if (!FindSwapVictim(victim) || !SwapOut(*victim)) return false;
    UncoverAll(*victim);
    FreeImage(*victim);
  }
  if (!heap.Allocate(kRecordBytes)) return false;
  records_.push_back(std::make_unique<WindowRec>());
  WindowRec& fresh = *records_.back();
  WindowMemUsed += kRecordBytes;
  // A record without an image is of no use here, so it goes back, and no handle number is spent.
  if (!AllocImage(fresh)) {
    FreeRecord(fresh);
    WindowMemUsed -= kRecordBytes;
    return false;
  }
  fresh.Handle = NextWindowHandle++;
  r = &fresh;
  return true;
}

bool WindowStack::AllocImage(WindowRec& r, bool top_may_go) {
  platform::RuntimeHeap& heap = screen_.machine.Heap();
  // The reserve must stay free after the image is taken, and the image needs one unbroken block.
  const bool fits = std::int64_t{HeapReserve} + ImageSize < heap.MemAvail() &&
                    ImageSize <= heap.MaxAvail() &&
                    std::int64_t{WindowMemUsed} + ImageSize <= WindowMemLimit;
  if (fits && heap.Allocate(ImageSize)) {
    images_.push_back(std::make_unique<std::uint8_t[]>(ImageSize));
    r.Image = images_.back().get();
    // The mask lies in the same buffer behind the cells, so the two come and go together.
    r.Mask = r.Image + (ImageSize - CellCount);
    WindowMemUsed += ImageSize;
    return true;
  }
  // Also reached when the heap refuses a request that seemed to fit. The buffer of the window
  // swapped out goes to r, so WindowMemUsed is not raised here.
  WindowRec* victim = nullptr;
  if (!FindSwapVictim(victim, top_may_go) || !SwapOut(*victim)) return false;
  TransferImage(*victim, r);
  return true;
}

void WindowStack::FreeRecord(WindowRec& r) {
  // Destroys the record, so r is not to be used afterwards; lowering WindowMemUsed is left to the
  // caller.
  std::erase_if(records_, [&](const std::unique_ptr<WindowRec>& p) { return p.get() == &r; });
  screen_.machine.Heap().Release(kRecordBytes);
}

void WindowStack::FreeImage(WindowRec& w) {
  std::erase_if(images_,
                [&](const std::unique_ptr<std::uint8_t[]>& p) { return p.get() == w.Image; });
  screen_.machine.Heap().Release(ImageSize);
  w.Image = nullptr;
  w.Mask = nullptr;
}

}  // namespace kamrel::windows
