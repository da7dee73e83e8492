#include "windows/error_texts.h"

#include "base/cp437.h"
#include "screen/formatting.h"
#include "windows/message_boxes.h"

namespace kamrel::windows {

using namespace kamrel::literals;

void ErrorTextList::Add(std::uint16_t code, std::string_view text) {
  texts_[code] = ErrorTextRec{code, std::string(text)};
}

const ErrorTextRec* ErrorTextList::Find(std::uint16_t code) const {
  const auto it = texts_.find(code);
  return it == texts_.end() ? nullptr : &it->second;
}

IoErrorTexts::IoErrorTexts(platform::Platform& machine, CheckedFiles& files, MessageBoxes& boxes)
    : machine_(machine), files_(files), boxes_(boxes) {}

void IoErrorTexts::ReadMsgPath(const screen::Environment& environment) {
  // The directory keeps its case: it is a path.
  MsgPath = environment.GetEnv("MSGPATH");
  if (!MsgPath.Empty() && MsgPath[MsgPath.Length() - 1] != '/') MsgPath.Append('/');
}

bool IoErrorTexts::FindErrorText(const ErrorTextList* list, std::uint16_t code,
                                 const ErrorTextRec*& found) {
  found = list == nullptr ? nullptr : list->Find(code);
  return found != nullptr;
}

FilePath IoErrorTexts::ChooseFile(std::string_view dir, std::string_view file_name) {
  const auto path = [&](std::string_view in) {
    FilePath p(in);
    p.Append(file_name);
    return p;
  };
  if (!dir.empty() && files_.FileExists(path(dir), true)) return path(dir);
  if (files_.FileExists(file_name, true)) return path("");
  for (const std::string& installed : machine_.DataDirectories()) {
    if (installed.size() + file_name.size() <= FilePath::MaxLength() &&
        files_.FileExists(path(installed), true)) {
      return path(installed);
    }
  }
  // As without any of them: the open below fails in the current directory.
  return path("");
}

void IoErrorTexts::ShowFault(std::string_view line1, std::string_view line2) {
  const int width = machine_.ScreenCols() - 2;
  boxes_.LiteralStopBox(FitLine(line1, width), FitLine(line2, width));
}

void IoErrorTexts::LoadErrorTexts(std::unique_ptr<ErrorTextList>& list, std::string_view dir,
                                  std::string_view file_name) {
  const FilePath path = ChooseFile(dir, file_name);
  CheckedText f;
  if (!files_.OpenCheckedText(f, path, 255, 'R')) return;

  auto loaded = std::make_unique<ErrorTextList>();
  const auto keep = [&] { list = loaded->Size() > 0 ? std::move(loaded) : nullptr; };
  std::uint32_t line_number = 0;
  bool expect_code = true;
  std::uint16_t code = 0;
  platform::RuntimeTextFiles& text_files = machine_.TextFiles();
  while (!text_files.Eof(f.File)) {
    String255 line;
    if (!files_.ReadCheckedLine(f, line, true)) {
      String255 head(" Fehler beim Lesen der Fehlertexte aus "_cp);
      head.Append(path).Append(" ! ");
      ShowFault(head, "");
      keep();
      // The file is given up, but not left open.
      text_files.Close(f.File);
      text_files.IOResult();
      return;
    }
    ++line_number;
    if (line.Empty()) continue;
    if (!expect_code) {
      screen::TrimBoth(line, ' ');
      loaded->Add(code, line);
      expect_code = true;
      continue;
    }
    const bool hex = line[0] == '$';
    std::uint16_t pos = hex ? 2 : 1;
    screen::NumStatus status = screen::NumStatus::Ok;
    const std::int32_t value = screen::ParseNumber(line, pos, hex ? 16 : 10, 0, 65535,
                                                   screen::NumKind::Unsigned16Word, status);
    if (status == screen::NumStatus::Ok) {
      code = static_cast<std::uint16_t>(value);
    } else {
      code = 1;
      String255 head(" E/A-Fehlertexte in "_cp);
      head.Append(path).Append(" fehlerhaft ");
      String255 where(" Zeile "_cp);
      where.Append(screen::FormatNumber(static_cast<std::int32_t>(line_number), 10, 1, ' ',
                                        screen::NumKind::Signed32));
      where.Append(": ").Append('"').Append(line).Append('"');
      ShowFault(head, where);
    }
    expect_code = false;
  }
  files_.CloseCheckedText(f);
  keep();
}

}  // namespace kamrel::windows
