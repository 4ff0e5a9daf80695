// The spool keeps bytes in memory up to its threshold and in an unnamed file
// beyond it, and gives back exactly what was written either way.
#include "platform/spool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp1250_literal.h"
#include "platform/exception.h"
#include "testsupport/folder_contents.h"
#include "testsupport/temp_folder.h"
#include "testsupport/without_unnamed_files.h"

namespace zelmora {
namespace {

using testing::EntryNames;
using testing::TempFolder;

std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + (i >> 9));
  return bytes;
}

// Everything in the spool, read back in pieces of `piece` bytes.
std::string ReadAll(Spool& spool, size_t piece) {
  std::string out;
  std::vector<char> buffer(piece);
  for (uint64_t at = 0;;) {
    size_t n = spool.ReadAt(at, buffer.data(), buffer.size());
    if (n == 0) return out;
    out.append(buffer.data(), n);
    at += n;
  }
}

TEST(Spool, HoldsBytesInMemoryUpToTheThresholdAndInAnUnnamedFileBeyond) {
  TempFolder temp;
  const size_t threshold = 3000;
  const std::string bytes = Pattern(threshold + 1);
  struct Case {
    size_t size;
    bool in_file;
  };
  for (const Case& c :
       {Case{threshold - 1, false}, Case{threshold, false}, Case{threshold + 1, true}}) {
    SCOPED_TRACE(c.size);
    Spool spool(threshold, temp.Path());
    // Written in uneven pieces, so that the move happens inside a piece.
    for (size_t at = 0; at < c.size; at += 7)
      spool.Append(std::string_view(bytes).substr(at, std::min<size_t>(7, c.size - at)));
    EXPECT_EQ(spool.InFile(), c.in_file);
    EXPECT_EQ(spool.Size(), c.size);
    const std::string written = bytes.substr(0, c.size);
    EXPECT_EQ(spool.Memory(), c.in_file ? "" : written);
    for (size_t piece : {1u, 1000u, 1u << 20}) EXPECT_EQ(ReadAll(spool, piece), written) << piece;
    // The file has no name in the folder.
    EXPECT_TRUE(EntryNames(temp.Path()).empty());
  }
}

TEST(Spool, ReadsBackWhileStillBeingWrittenAndAcrossItsWriteBuffer) {
  TempFolder temp;
  const std::string bytes = Pattern(5 * 1024 * 1024 + 17);
  Spool spool(1024, temp.Path());
  spool.Append(std::string_view(bytes).substr(0, 4096));
  EXPECT_EQ(ReadAll(spool, 333), bytes.substr(0, 4096));
  spool.Append(std::string_view(bytes).substr(4096));
  EXPECT_EQ(ReadAll(spool, 1 << 16), bytes);
  char c;
  EXPECT_EQ(spool.ReadAt(bytes.size(), &c, 1), 0u);
}

TEST(Spool, FileSystemWithoutUnnamedFilesLeavesNoNameBehind) {
  TempFolder temp;
  const std::string bytes = Pattern(10000);
  EXPECT_TRUE(testing::InChildWithoutUnnamedFiles([&] {
    Spool spool(100, temp.Path());
    spool.Append(bytes);
    return spool.InFile() && ReadAll(spool, 4096) == bytes && EntryNames(temp.Path()).empty();
  }));
}

TEST(Spool, AFolderWhereNoFileCanBeMadeFailsWithAMessage) {
  TempFolder temp;
  Spool spool(4, temp / "nema");
  spool.Append("1234");
  try {
    spool.Append("5");
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message().rfind("Privremenu datoteku nije moguće stvoriti: "_cp1250, 0), 0u)
        << e.Message();
  }
}

}  // namespace
}  // namespace zelmora
