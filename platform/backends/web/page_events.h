// What the page's script and the web backend tell each other: the kinds of
// the browser's events in the page's queue, and the modifier bits that come
// with a key. The one table of both: the build writes each `kName = value,`
// line below into the script as well (page_events.js, before page.js).
#pragma once

namespace kamrel::platform {

enum PageEvent : int {
  kNoEvent = 0,
  kKeyDown = 1,
  kPointerMove = 2,
  kPointerButton = 3,
  kHidden = 4,
  kShown = 5,
  kLeaving = 6,
};

enum PageModifierBit : int {
  kLeftShift = 1,
  kRightShift = 2,
  kCtrl = 4,
  kLeftAlt = 8,
  kRightAlt = 16,
  kAltGr = 32,
  kNumLock = 64,
  kCapsLock = 128,
};

}  // namespace kamrel::platform
