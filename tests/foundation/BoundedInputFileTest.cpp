// Files read by name: only regular files within their size limit are read, without waiting
// on a pipe or reading a device without end, and the limit holds while the file grows.
#include "foundation/BoundedInputFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/TempFolder.h"

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A file of the given size that holds no data blocks.
void WriteSparse(const std::filesystem::path& path, uint64_t size) {
  WriteBytes(path, "");
  std::filesystem::resize_file(path, size);
}

}  // namespace

TEST(BoundedInputFile, OnlyRegularFilesWithinTheLimitAreOpened) {
  TempFolder folder;
  const auto fifo = folder / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  WriteSparse(folder / "large.txt", 300 * kMiB);
  WriteSparse(folder / "at-limit.txt", kMiB);
  WriteSparse(folder / "above-limit.txt", kMiB + 1);
  WriteBytes(folder / "table.txt", "1 2\n");
  std::filesystem::create_symlink(folder / "table.txt", folder / "link-to-table");
  std::filesystem::create_symlink("/dev/zero", folder / "link-to-zero");
  struct Case {
    std::filesystem::path path;
    uint64_t limitMiB;
    std::string error;  // empty: opened
  };
  const auto notRegular = [](const std::filesystem::path& path) {
    return "input file '" + path.string() + "' is not a regular file";
  };
  const std::vector<Case> cases = {
      {"/dev/zero", 256, notRegular("/dev/zero")},
      {fifo, 256, notRegular(fifo)},
      {folder.path, 256, notRegular(folder.path)},
      {folder / "link-to-zero", 256, notRegular(folder / "link-to-zero")},
      {folder / "large.txt", 256, "input file '" + (folder / "large.txt").string() + "' is larger than 256 MiB"},
      {folder / "above-limit.txt", 1, "input file '" + (folder / "above-limit.txt").string() + "' is larger than 1 MiB"},
      {folder / "at-limit.txt", 1, ""},
      {folder / "link-to-table", 1, ""},
  };
  for (const Case& c : cases) {
    BoundedInputFile file;
    const MessageList opened = file.Open(c.path, c.limitMiB);
    if (c.error.empty()) {
      EXPECT_FALSE(opened.hasError) << c.path;
      EXPECT_TRUE(file.IsOpen()) << c.path;
    } else {
      EXPECT_EQ(opened.errors, std::vector<std::string>{c.error}) << c.path;
      EXPECT_FALSE(file.IsOpen()) << c.path;
      EXPECT_FALSE(file.NotOpened()) << c.path;
      EXPECT_EQ(CheckInputFile(c.path, c.limitMiB).errors, std::vector<std::string>{c.error}) << c.path;
    }
  }
  BoundedInputFile missing;
  EXPECT_TRUE(missing.Open(folder / "none.txt", 1).hasError);
  EXPECT_TRUE(missing.NotOpened());
}

TEST(BoundedInputFile, AFileReadsWholeUpToItsLimit) {
  TempFolder folder;
  std::string bytes(kMiB, 'x');
  for (size_t i = 0; i < bytes.size(); i += 1000) bytes[i] = '\n';
  WriteBytes(folder / "full.txt", bytes);
  BoundedInputFile file;
  ASSERT_FALSE(file.Open(folder / "full.txt", 1).hasError);
  std::string read;
  EXPECT_FALSE(file.ReadAll(read).hasError);
  EXPECT_EQ(read, bytes);
  BoundedInputFile lines;
  ASSERT_FALSE(lines.Open(folder / "full.txt", 1).hasError);
  size_t count = 0;
  for (std::string line; std::getline(lines.Stream(), line);) ++count;
  EXPECT_FALSE(lines.Status().hasError);
  // Every '\n' ends a line, and the last line has none.
  EXPECT_EQ(count, static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1);
}

// The file grows past the limit after the reader has started: the stream stops with the
// limit's error at its next refill, whether the growth is written or a hole, and never
// reads the grown part.
TEST(BoundedInputFile, AFileThatGrowsWhileItIsReadStopsAtTheLimit) {
  TempFolder folder;
  const auto path = folder / "growing.txt";
  std::string table;
  for (int i = 0; i < 40000; ++i) table += "1 2\n";  // 160 kB: several refills
  WriteBytes(path, table);
  BoundedInputFile file;
  ASSERT_FALSE(file.Open(path, 1).hasError);
  std::istream& in = file.Stream();
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  // A second thread appends 1 MiB of table lines behind the reader.
  std::thread appender([&] {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    const std::string block(64 * 1024, '\n');
    for (int i = 0; i < 17; ++i) out << block;
  });
  appender.join();
  size_t lines = 1;
  while (std::getline(in, line)) ++lines;
  EXPECT_TRUE(in.bad());
  EXPECT_LT(lines, 40000u);
  EXPECT_EQ(file.Status().errors,
            std::vector<std::string>{"input file '" + path.string() + "' is larger than 1 MiB"});
}
