// The texts that explain I/O errors, read once at start-up from the message
// file FILEIO.ERR: pairs of lines, an error code and its text.
//
// The file is outside input: any bytes load in time and memory bounded by
// its length and by one text per code.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/machine/platform.h"
#include "screen/environment.h"
#include "windows/checked_files.h"

namespace kamrel::windows {

class MessageBoxes;

inline constexpr std::string_view kErrorTextFile = "FILEIO.ERR";

struct ErrorTextRec {
  std::uint16_t Code = 0;
  std::string Text;
};

// The texts by code. A code given again replaces its text, so the one found
// is that of the last pair in the file.
class ErrorTextList {
 public:
  void Add(std::uint16_t code, std::string_view text);
  const ErrorTextRec* Find(std::uint16_t code) const;
  std::size_t Size() const { return texts_.size(); }

 private:
  std::map<std::uint16_t, ErrorTextRec> texts_;
};

class IoErrorTexts {
 public:
  // `files` and `boxes` are only bound here; they are used once texts load.
  IoErrorTexts(platform::Platform& machine, CheckedFiles& files, MessageBoxes& boxes);

  // MsgPath from the environment variable MSGPATH.
  void ReadMsgPath(const screen::Environment& environment);

  // Reads `file_name` from `dir`; when it is missing or empty there, from
  // the current directory and then from the directories the program's data
  // was installed in. A file that cannot be opened leaves `list` as it was.
  void LoadErrorTexts(std::unique_ptr<ErrorTextList>& list, std::string_view dir,
                      std::string_view file_name);
  static bool FindErrorText(const ErrorTextList* list, std::uint16_t code,
                            const ErrorTextRec*& found);

  FilePath MsgPath;
  std::unique_ptr<ErrorTextList> ErrorTexts;  // null until loaded

 private:
  // The path to read: the first of the directories that holds the file with something in it.
  FilePath ChooseFile(std::string_view dir, std::string_view file_name);
  // A stop box whose lines may carry the file's own bytes.
  void ShowFault(std::string_view line1, std::string_view line2);

  platform::Platform& machine_;
  CheckedFiles& files_;
  MessageBoxes& boxes_;
};

}  // namespace kamrel::windows
