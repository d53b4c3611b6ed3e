#include "driver/CoreProgram.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/HDF5FileClass.h"
#include "foundation/LoggerClass.h"
#include "driver/CoreInfoOptions.h"
#include "driver/ResultsFileWriter.h"

namespace {

// A library call never lets an exception reach main: it becomes the step's error.
template <typename Step>
MessageList Guarded(const char* what, Step&& step) {
  try {
    return step();
  } catch (const std::exception& caught) {
    return MessageListWithError(std::string("internal: ") + what + " failed: " + caught.what());
  } catch (...) {
    return MessageListWithError(std::string("internal: ") + what + " failed");
  }
}

// PETSc prints while it starts when its options ask for it ('-help', '-version', '-info'),
// and they come from the command line (any '-' argument but hvcore's own '-diag'), the
// environment and the petscrc files. Such a run starts PETSc before the setup, as hvcore
// always did, so that what it prints keeps its place.
bool PetscOptionsMayBeGiven(int argumentCount, const char* const* arguments) {
  for (int i = 1; i < argumentCount; ++i)
    if (arguments[i] != nullptr && arguments[i][0] == '-' && std::strcmp(arguments[i], "-diag") != 0) return true;
  if (std::getenv("PETSC_OPTIONS") != nullptr || std::getenv("PETSC_OPTIONS_YAML") != nullptr) return true;
  std::vector<std::filesystem::path> files = {".petscrc", "petscrc"};
  if (const char* home = std::getenv("HOME")) files.push_back(std::filesystem::path(home) / ".petscrc");
  std::error_code ignored;
  for (const std::filesystem::path& file : files)
    if (std::filesystem::exists(file, ignored)) return true;
  return false;
}

// A sanitizer's leak check runs at the process's exit and needs every object destroyed.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kSanitizedBuild = true;
#else
constexpr bool kSanitizedBuild = false;
#endif
#else
constexpr bool kSanitizedBuild = false;
#endif

}  // namespace

int RunCoreProgram(int argumentCount, char** arguments, const EngineFactory& makeEngine, const PetscRuntime& petsc,
                   CoreProgramEnd end) {
  // '--help', '-h' and '--version' answer at once, without PETSc, the settings or a results file.
  if (AnswerCoreInfoOption(argumentCount, arguments)) return 0;
  bool petscStarted = false;
  const auto startPetscOnce = [&] {
    if (petscStarted) return;
    petsc.start(argumentCount, arguments);
    petscStarted = true;
    petsc.monitorNewtonIterations();
  };
  const bool petscOptionsMayBeGiven = PetscOptionsMayBeGiven(argumentCount, arguments);
  if (petscOptionsMayBeGiven) startPetscOnce();
  const bool endProcess = end == CoreProgramEnd::kEndProcess && !petscOptionsMayBeGiven && !kSanitizedBuild;

  MessageList messages;
  auto objects = std::make_unique<CoreObjects>(makeEngine);
  objects->run.makeTaoFitter = petsc.makeTaoFitter;
  GlobalLogger.Print("Helvar3 core version " + std::string(coreVersionText));

  // The set-up reads and checks the command line and the settings and writes the run
  // description without PETSc, so a run that fails there never pays for the MPI start.
  if (!objects->engine)
    messages.AddError("internal: no simulation engine");
  else
    messages.Merge(Guarded("run setup", [&] {
      return objects->run.Setup(*objects->engine, objects->settings, argumentCount, arguments);
    }));
  if (!messages.hasError) {
    startPetscOnce();
    messages.PrintWarnings();
    messages.ClearWarnings();
    messages.Merge(Guarded("the run", [&] { return objects->run.Run(); }));
    messages.PrintWarnings();
  }
  const int exitCode = messages.hasError ? -1 : 0;
  // A process whose MPI a launcher or a process manager waits for finishes it as always.
  if (endProcess && (!petscStarted || petsc.leave())) {
    // A results file that an error left open is closed with the library, as its object's
    // destruction would close it; with every file closed the library holds nothing to write.
    HDF5FileClass::EndLibraryBeforeQuickExit();
    if (messages.hasError) messages.Print();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(exitCode);
  }
  objects.reset();
  if (petscStarted) petsc.finish();
  // Every results file is closed by now; the HDF5 library ends here, not in an exit handler.
  HDF5FileClass::EndLibrary();
  if (messages.hasError) messages.Print();
  return exitCode;
}
