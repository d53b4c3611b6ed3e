// The stand-in for a newly installed program: it writes its arguments, whether it leads a
// session of its own and its parent into the file named by HV_START_RECORD, then ends.
#include <unistd.h>

#include <cstdlib>
#include <fstream>

int main(int argc, char** argv) {
  const char* record = std::getenv("HV_START_RECORD");
  if (record == nullptr) return 1;
  std::ofstream out(std::string(record) + ".part");
  out << "argc=" << argc << "\n";
  for (int i = 0; i < argc; ++i) out << "argv=" << argv[i] << "\n";
  out << "own session=" << (getsid(0) == getpid() ? "yes" : "no") << "\n";
  out << "parent=" << getppid() << "\n";
  out.close();
  return std::rename((std::string(record) + ".part").c_str(), record) == 0 ? 0 : 1;
}
