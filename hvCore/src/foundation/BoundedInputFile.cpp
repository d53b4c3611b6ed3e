#include "foundation/BoundedInputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <streambuf>

namespace {

constexpr uint64_t bytesPerMiB = uint64_t{1} << 20;
constexpr size_t chunkBytes = size_t{1} << 16;

// Thrown by the stream buffer and caught by the stream, which sets its badbit.
struct ReadStopped {};

std::string Quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

}  // namespace

// Reads the descriptor chunk by chunk; every refill checks the file's size again.
class BoundedInputFile::Buffer : public std::streambuf {
 public:
  explicit Buffer(BoundedInputFile& file) : file_(file) {}

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    const int64_t read = file_.ReadAt(chunk.data(), chunk.size(), position);
    if (read < 0) throw ReadStopped();
    if (read == 0) return traits_type::eof();
    position += static_cast<uint64_t>(read);
    setg(chunk.data(), chunk.data(), chunk.data() + read);
    return traits_type::to_int_type(*gptr());
  }

 private:
  BoundedInputFile& file_;
  uint64_t position = 0;
  std::array<char, chunkBytes> chunk{};
};

BoundedInputFile::BoundedInputFile() = default;

BoundedInputFile::~BoundedInputFile() { Close(); }

void BoundedInputFile::Close() {
  if (descriptor >= 0) ::close(descriptor);
  descriptor = -1;
  stream.reset();
  buffer.reset();
}

void BoundedInputFile::Fail(const std::string& text) { status.AddError(text); }

MessageList BoundedInputFile::Open(const std::filesystem::path& path, uint64_t limitMiB) {
  Close();
  status.Clear();
  notOpened = false;
  path_ = path;
  limitBytes = limitMiB * bytesPerMiB;
  // What is no regular file is refused by its name, without opening it (opening a device
  // may already act on it).
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    notOpened = true;
    Fail("problem reading input file " + Quoted(path) + ": " + std::strerror(errno));
    return status;
  }
  if (!S_ISREG(info.st_mode)) {
    Fail("input file " + Quoted(path) + " is not a regular file");
    return status;
  }
  // Non-blocking, so that a pipe put in the file's place since does not hold the open; the
  // kind of file is told again from the opened descriptor, so that what is checked is what
  // is read.
  const int opened = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (opened < 0) {
    notOpened = true;
    Fail("problem reading input file " + Quoted(path) + ": " + std::strerror(errno));
    return status;
  }
  if (::fstat(opened, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(opened);
    Fail("input file " + Quoted(path) + " is not a regular file");
    return status;
  }
  // Reads of a regular file never wait for a writer; they wait for the disk as usual.
  const int flags = ::fcntl(opened, F_GETFL);
  if (flags >= 0) ::fcntl(opened, F_SETFL, flags & ~O_NONBLOCK);
  descriptor = opened;
  if (!WithinLimit()) Close();
  return status;
}

void BoundedInputFile::FailTooLarge() {
  Fail("input file " + Quoted(path_) + " is larger than " + std::to_string(limitBytes / bytesPerMiB) + " MiB");
}

bool BoundedInputFile::WithinLimit() {
  struct stat info {};
  if (descriptor < 0 || ::fstat(descriptor, &info) != 0) {
    Fail("problem reading input file " + Quoted(path_) + ": " + std::strerror(errno));
    return false;
  }
  if (static_cast<uint64_t>(info.st_size) <= limitBytes) return true;
  FailTooLarge();
  return false;
}

uint64_t BoundedInputFile::CurrentSize() const {
  struct stat info {};
  if (descriptor < 0 || ::fstat(descriptor, &info) != 0) return 0;
  return static_cast<uint64_t>(info.st_size);
}

int64_t BoundedInputFile::ReadAt(void* target, size_t size, uint64_t offset) {
  if (status.hasError) return -1;
  if (descriptor < 0) {
    Fail("problem reading input file " + Quoted(path_) + ": the file is not open");
    return -1;
  }
  if (!WithinLimit()) return -1;
  if (offset >= limitBytes) {
    // Nothing may lie behind the limit: one byte more tells a file that grew after the
    // size check from one that ends exactly there.
    char probe = 0;
    if (::pread(descriptor, &probe, 1, static_cast<off_t>(offset)) == 0) return 0;
    FailTooLarge();
    return -1;
  }
  size = static_cast<size_t>(std::min<uint64_t>(size, limitBytes - offset));
  while (true) {
    const ssize_t read = ::pread(descriptor, target, size, static_cast<off_t>(offset));
    if (read >= 0) return read;
    if (errno == EINTR) continue;
    Fail("problem reading input file " + Quoted(path_) + ": " + std::strerror(errno));
    return -1;
  }
}

std::istream& BoundedInputFile::Stream() {
  if (!stream) {
    buffer = std::make_unique<Buffer>(*this);
    stream = std::make_unique<std::istream>(buffer.get());
    if (descriptor < 0) stream->setstate(std::ios::badbit);
  }
  return *stream;
}

MessageList BoundedInputFile::ReadAll(std::string& text) {
  text.clear();
  std::array<char, chunkBytes> chunk{};
  for (uint64_t offset = 0;;) {
    const int64_t read = ReadAt(chunk.data(), chunk.size(), offset);
    if (read <= 0) return status;
    text.append(chunk.data(), static_cast<size_t>(read));
    offset += static_cast<uint64_t>(read);
  }
}

MessageList CheckInputFile(const std::filesystem::path& path, uint64_t limitMiB) {
  BoundedInputFile file;
  return file.Open(path, limitMiB);
}
