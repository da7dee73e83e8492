/*
 * Turns an errno value into a short German phrase; it takes the number as an argument, so a caller
 * can save errno before other calls change it.
 */
#include "platform/host/system_text.h"

#include <cerrno>

namespace kamrel::platform {

std::string SystemText(int error) {
  switch (error) {
    case ENOENT: return "nicht gefunden";
    case EACCES:
    case EPERM: return "Zugriff verweigert";
    case EISDIR: return "ist ein Verzeichnis";
    case ENOTDIR: return "Verzeichnis nicht gefunden";
    case ENOSPC: return "Datenträger voll";
    case EFBIG: return "Datei zu groß";
    case EROFS: return "Datenträger schreibgeschützt";
    // EIO, 5 on Linux, gives "Systemfehler 5".
    default: return "Systemfehler " + std::to_string(error);
  }
}

}  // namespace kamrel::platform
