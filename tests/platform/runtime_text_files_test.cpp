#include "platform/machine/runtime_text_files.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace kamrel::platform {
namespace {

class RuntimeTextFilesTest : public ::testing::Test {
 protected:
  RuntimeTextFilesTest() : files_(dir_.Path().string()), text_(files_) {}

  // Every line of a file, each read whole.
  std::vector<std::string> ReadLines(const std::string& content) {
    dir_.Put("T.TXT", content);
    TextFile f;
    text_.Assign(f, "T.TXT");
    text_.Reset(f);
    std::vector<std::string> lines;
    while (!text_.Eof(f) && lines.size() < 100) {
      ShortString<255> line;
      text_.Read(f, line);
      text_.ReadLn(f);
      lines.emplace_back(line.View());
    }
    text_.Close(f);
    EXPECT_EQ(text_.IOResult(), 0);
    return lines;
  }

  testing::ScratchDir dir_;
  DosFiles files_;
  RuntimeTextFiles text_;
};

using LineList = std::vector<std::string>;

TEST_F(RuntimeTextFilesTest, EveryKindOfLineEndEndsALineAndEveryOtherByteIsText) {
  struct Case {
    std::string content;
    LineList lines;
  };
  const std::string binary("a\0b\x1A\x1B[2J\x08", 9);
  for (const Case& c : {
           Case{"", {}},
           Case{"one\r\ntwo\r\n", {"one", "two"}},
           Case{"one\rtwo\nthree", {"one", "two", "three"}},
           Case{"\n\r\n\r", {"", "", ""}},
           Case{"a\n\rb", {"a", "", "b"}},  // LF CR is two line ends
           Case{binary + "\nz", {binary, "z"}},
       }) {
    EXPECT_EQ(ReadLines(c.content), c.lines) << ::testing::PrintToString(c.content);
  }
}

TEST_F(RuntimeTextFilesTest, ALongLineIsCutAndItsRestSkippedOrReadOn) {
  const std::string long_line(300, 'x');
  EXPECT_EQ(ReadLines(long_line + "\r\nnext"), (LineList{std::string(255, 'x'), "next"}));

  // Without skipping, the next read goes on where the last stopped, also
  // across the read-ahead buffer.
  const std::string huge = std::string(RuntimeTextFiles::kBufferBytes - 1, 'y') + "\r\nz";
  dir_.Put("H.TXT", huge);
  TextFile f;
  text_.Assign(f, "H.TXT");
  text_.Reset(f);
  ShortString<255> part;
  std::size_t total = 0;
  do {
    text_.Read(f, part);
    total += part.Length();
  } while (part.Length() == 255);
  EXPECT_EQ(total, RuntimeTextFiles::kBufferBytes - 1);
  text_.ReadLn(f);  // the CR LF split by the buffer's edge is one line end
  text_.Read(f, part);
  EXPECT_EQ(part, std::string_view("z"));
  text_.ReadLn(f);
  EXPECT_TRUE(text_.Eof(f));
}

TEST_F(RuntimeTextFilesTest, LinesAreWrittenWithLineFeedsAndAFullDiskIsAWriteError) {
  TextFile f;
  text_.Assign(f, "OUT.TXT");
  text_.Rewrite(f);
  text_.Write(f, "Platz 1");
  text_.WriteLn(f);
  text_.WriteLn(f);
  EXPECT_EQ(text_.IOResult(), 0);
  files_.InjectFault({"OUT.TXT", FileFault::DiskFull, 10});
  text_.Write(f, "Platz 2");
  EXPECT_EQ(text_.IOResult(), io_result::kDiskWriteError);
  text_.Close(f);
  EXPECT_EQ(text_.IOResult(), 0);
  EXPECT_EQ(dir_.Content("OUT.TXT"), "Platz 1\n\nP");
}

TEST_F(RuntimeTextFilesTest, APendingResultStopsEveryOperationUntilItIsTaken) {
  TextFile f;
  text_.Assign(f, "MISSING.TXT");
  text_.Reset(f);
  dir_.Put("THERE.TXT", "text\n");
  TextFile there;
  text_.Assign(there, "THERE.TXT");
  text_.Reset(there);  // ignored while the missing file's result waits
  EXPECT_EQ(text_.IOResult(), dos_error::kFileNotFound);
  EXPECT_EQ(text_.IOResult(), 0);
  EXPECT_EQ(there.Mode, TextFile::State::Closed);
  text_.Reset(there);
  EXPECT_EQ(there.Mode, TextFile::State::Input);
  text_.Close(there);
  EXPECT_EQ(text_.IOResult(), 0);
}

TEST_F(RuntimeTextFilesTest, MisusedFilesAnswerWithTheRuntimesCodes) {
  dir_.Put("IN.TXT", "line\n");
  TextFile unnamed, closed, input, output;
  text_.Assign(closed, "IN.TXT");
  text_.Assign(input, "IN.TXT");
  text_.Reset(input);
  text_.Assign(output, "NEW.TXT");
  text_.Rewrite(output);
  ShortString<255> line;
  struct Case {
    const char* what;
    std::function<void()> call;
    std::uint16_t result;
  };
  for (const Case& c : {
           Case{"reset unnamed", [&] { text_.Reset(unnamed); }, io_result::kFileNotAssigned},
           Case{"read closed", [&] { text_.Read(closed, line); }, io_result::kFileNotOpen},
           Case{"close closed", [&] { text_.Close(closed); }, io_result::kFileNotOpen},
           Case{"read output", [&] { text_.Read(output, line); }, io_result::kNotOpenForInput},
           Case{"write input", [&] { text_.Write(input, "x"); }, io_result::kNotOpenForOutput},
       }) {
    c.call();
    EXPECT_EQ(text_.IOResult(), c.result) << c.what;
  }
  EXPECT_TRUE(text_.Eof(output));
}

TEST_F(RuntimeTextFilesTest, AFailedReadAheadIsReportedByTheReadThatNeedsIt) {
  dir_.Put("BAD.TXT", "first line\nsecond line\n");
  files_.InjectFault({"BAD.TXT", FileFault::ShortRead, 4, 1});
  TextFile f;
  text_.Assign(f, "BAD.TXT");
  text_.Reset(f);
  EXPECT_FALSE(text_.Eof(f));
  ShortString<255> line;
  text_.Read(f, line);
  EXPECT_EQ(text_.IOResult(), io_result::kDiskReadError);
  EXPECT_TRUE(line.Empty());
  text_.Read(f, line);  // a repeated read loses nothing of what came before the fault
  EXPECT_EQ(line, std::string_view("first line"));
  EXPECT_EQ(text_.IOResult(), 0);
  text_.Close(f);
}

}  // namespace
}  // namespace kamrel::platform
