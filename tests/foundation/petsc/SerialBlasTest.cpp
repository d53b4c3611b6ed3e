// A PETSc program loads BLAS and LAPACK from the serial OpenBLAS, its own and PETSc's alike, so
// that no OpenBLAS thread pool starts with the process.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

namespace {

// The files of the shared objects mapped into this process whose name holds `part`.
std::set<std::string> MappedFiles(const std::string& part) {
  std::set<std::string> files;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    const size_t slash = line.find('/');
    if (slash == std::string::npos) continue;
    const std::string file = line.substr(slash);
    if (file.find(part) != std::string::npos) files.insert(file);
  }
  return files;
}

}  // namespace

TEST(SerialBlas, EveryBlasAndLapackLibraryComesFromTheSerialOpenBlas) {
#ifndef HV_SERIAL_BLAS_DIR
  GTEST_SKIP() << "built without the serial OpenBLAS";
#else
  const std::string serial = std::string(HV_SERIAL_BLAS_DIR) + "/";
  std::set<std::string> libraries = MappedFiles("blas");
  for (const std::string& file : MappedFiles("liblapack.so")) libraries.insert(file);
  // PETSc needs libblas.so.3 and liblapack.so.3; the core's fits need libopenblas.so.0.
  ASSERT_GE(libraries.size(), 2u);
  for (const std::string& file : libraries) EXPECT_EQ(file.rfind(serial, 0), 0u) << file;
#endif
}
