// The child-process read of an untrusted results file: what the child reports comes back
// whole, and a child that crashes, hangs or ends without a report gives the one "damaged"
// error while the calling process goes on.
#include "results/ResultsFileProbe.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <thread>

namespace {

const std::string kDamaged = "the results file 'run.h5' is damaged and can not be read";

TEST(ResultsFileProbe, TheChildsErrorsComeBackAndItsFaultsBecomeOneDamagedError) {
  const std::string longError(100000, 'e');
  const struct {
    const char* name;
    std::function<MessageList()> read;
    std::vector<std::string> errors;
  } cases[] = {
      {"clean", [] { return MessageList(); }, {}},
      {"errors",
       [&] {
         MessageList messages;
         messages.AddError("dataset '/Sweep/hasResults' has rank 3 where rank 2 belongs");
         messages.AddError(std::string("with\0zero", 9));
         messages.AddError(longError);
         return messages;
       },
       {"dataset '/Sweep/hasResults' has rank 3 where rank 2 belongs", std::string("with\0zero", 9),
        longError.substr(0, 64 * 1024)}},
      {"segfault", [] { raise(SIGSEGV); return MessageList(); }, {kDamaged}},
      {"abort", []() -> MessageList { abort(); }, {kDamaged}},
      {"exit", []() -> MessageList { _exit(0); }, {kDamaged}},
      {"hang", [] { std::this_thread::sleep_for(std::chrono::seconds(30)); return MessageList(); }, {kDamaged}},
  };
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    const MessageList messages = ProbeResultsFile("/data/run.h5", c.read, std::chrono::milliseconds(500));
    EXPECT_EQ(messages.errors, c.errors) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.name;
  }
}

}  // namespace
