// Window images moved to swap files while the heap budget is short: a
// lower window goes out whole and leaves the screen to the windows below;
// it is read back and redrawn whole when it is selected again.

#include <algorithm>
#include <vector>

#include "windows/window_stack.h"

namespace kamrel::windows {

namespace {

// Lists a window as being swapped out for as long as that takes.
class SwappingOut {
 public:
  SwappingOut(std::vector<const WindowRec*>& list, const WindowRec& w) : list_(list) {
    list_.push_back(&w);
  }
  ~SwappingOut() { list_.pop_back(); }
  SwappingOut(const SwappingOut&) = delete;
  SwappingOut& operator=(const SwappingOut&) = delete;

 private:
  std::vector<const WindowRec*>& list_;
};

}  // namespace

FilePath WindowStack::SwapPath(const WindowRec& w) const {
  FilePath path(SwapDir);
  path.Append(w.SwapName);
  return path;
}

bool WindowStack::FindSwapVictim(WindowRec*& victim, bool top_too) {
  if (TopWindow == nullptr || disposing_) return false;
  control_.CheckPointer(TopWindow->Prev);
  WindowRec* w = TopWindow->Prev;
  for (;;) {
    if (w == TopWindow && !top_too) return false;
    if (w->Handle > 0 && w->Image != nullptr &&
        std::find(swapping_out_.begin(), swapping_out_.end(), w) == swapping_out_.end()) {
      victim = w;
      return true;
    }
    if (w == TopWindow) return false;
    w = w->Prev;
    control_.CheckPointer(w);
  }
}

bool WindowStack::SwapOut(WindowRec& v) {
  if (!SwapEnabled) return false;
  const SwappingOut listed(swapping_out_, v);
  control_.CheckPointer(v.Image);
  // Whatever covers V now takes the place of V's own content there.
  SaveImage(v);
  std::fill_n(v.Mask, CellCount, 1);
  // The block goes out as it is now: a dialog on the way may give cells
  // back to the screen and clear their mask bytes.
  const std::vector<std::uint8_t> block(v.Image, v.Image + ImageSize);
  CheckedFile f;
  if (!files_.CreateTempFile(f, SwapDir, 0, ImageSize)) return false;
  v.SwapName = FileNamePart(f.Name);
  const bool written = files_.WriteRecord(f, block);
  const bool closed = files_.CloseCheckedFile(f);
  if (written && closed) {
    v.Swapped = true;
    return true;
  }
  // Nothing can use a half-written swap file.
  files_.DeleteCheckedFile(f.Name);
  v.SwapName.Clear();
  // The top is all on the screen; a lower window is drawn whole when it is on top again.
  if (&v == TopWindow) std::fill_n(v.Mask, CellCount, 0);
  return false;
}

bool WindowStack::SwapIn(WindowRec& v, std::span<std::uint8_t> block) {
  // Reading back does not depend on SwapEnabled: the window's content is only in the file.
  CheckedFile f;
  if (!files_.OpenCheckedFile(f, SwapPath(v), 0, ImageSize, "R")) return false;
  const bool read = files_.ReadRecord(f, block);
  files_.CloseCheckedFile(f);
  return read;
}

void WindowStack::TransferImage(WindowRec& from, WindowRec& to) {
  to.Image = from.Image;
  to.Mask = from.Mask;
  from.Image = nullptr;
  from.Mask = nullptr;
  // Swapped out, `from` covers nothing any more.
  if (from.Prev != nullptr && from.Next != nullptr) UncoverAll(from);
}

void WindowStack::DeleteSwapFile(WindowRec& w) {
  files_.DeleteCheckedFile(SwapPath(w));
  w.SwapName.Clear();
  // Its content lives on the screen again, or nowhere: no file to delete later.
  w.Swapped = false;
}

bool WindowStack::TakeImage(WindowRec& w) {
  for (WindowRec* f = FreeWindows; f != nullptr; f = f->Next) {
    if (f->Image != nullptr) {
      TransferImage(*f, w);
      return true;
    }
  }
  // The window about to leave the top may go out to make room.
  return AllocImage(w, true);
}

bool WindowStack::BringBack(WindowRec& w) {
  std::vector<std::uint8_t> block(ImageSize);
  const bool read = SwapIn(w, block);
  if (!TakeImage(w)) return false;
  // A failed read shows whatever the block held before.
  if (read) std::copy(block.begin(), block.end(), w.Image);
  std::fill_n(w.Mask, CellCount, 1);
  w.Swapped = false;
  return true;
}

}  // namespace kamrel::windows
