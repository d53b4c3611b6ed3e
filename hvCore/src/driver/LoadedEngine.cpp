#include "driver/LoadedEngine.h"

#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "driver/EngineModule.h"
#include "driver/LibraryLoadOrder.h"
#include "foundation/NLSQBaseClass.h"

namespace {

struct LoadedLibrary {
  const EngineModule* module = nullptr;
  std::string failure;  // why it could not be loaded
};

const LoadedLibrary& Library() {
  static const LoadedLibrary library = [] {
    LoadedLibrary loaded;
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::filesystem::path file = program.parent_path() / kEngineModuleFile;
    LoadLibrariesInOrder((program.parent_path() / kEngineLibraryOrderFile).c_str());
    // Open MPI opens its own components later, which find the symbols of its libraries in
    // the process's global scope, so the library's dependencies join it. Their calls bind
    // lazily, as at a program's start (binding all of them now would cost more than the
    // whole start-up of PETSc); the engine library itself binds at once, so that a symbol
    // the program lacks fails here with the reason.
    void* handle = dlopen(file.c_str(), RTLD_LAZY | RTLD_GLOBAL);
    if (handle == nullptr) {
      const char* reason = dlerror();
      loaded.failure = "internal: cannot load the engine library '" + file.string() + "'" +
                       (reason != nullptr ? std::string(": ") + reason : std::string());
      return loaded;
    }
    const auto entry = reinterpret_cast<const EngineModule* (*)()>(dlsym(handle, kEngineModuleEntry));
    if (entry == nullptr) {
      loaded.failure = "internal: the engine library '" + file.string() + "' has no entry '" + kEngineModuleEntry + "'";
      return loaded;
    }
    loaded.module = entry();
    return loaded;
  }();
  return library;
}

class LoadedEngine : public hvSingleSimBaseClass {
 public:
  void SetTrackChanges(bool track) override {
    hvSingleSimBaseClass::SetTrackChanges(track);
    if (engine_) engine_->SetTrackChanges(track);
  }

  MessageList InitFromSettings(ParameterClass& settings) override {
    if (!engine_) {
      const LoadedLibrary& library = Library();
      if (library.module == nullptr) return MessageListWithError(library.failure);
      engine_.reset(library.module->makeEngine());
      engine_->SetTrackChanges(trackChanges);
    }
    return engine_->InitFromSettings(settings);
  }

  MessageList RunSimulation(ResultSet& results, int verbosity) override {
    if (!engine_) return MessageListWithError("internal: the engine was not initialised");
    return engine_->RunSimulation(results, verbosity);
  }

 private:
  std::unique_ptr<hvSingleSimBaseClass> engine_;
};

}  // namespace

std::unique_ptr<hvSingleSimBaseClass> MakeLoadedEngine() { return std::make_unique<LoadedEngine>(); }

const PetscRuntime& LoadedPetsc() {
  static const PetscRuntime runtime = {
      [](int& argumentCount, char**& arguments) {
        if (const EngineModule* module = Library().module) module->petsc.start(argumentCount, arguments);
      },
      [] {
        if (const EngineModule* module = Library().module) module->petsc.finish();
      },
      [] {
        const EngineModule* module = Library().module;
        return module != nullptr && module->petsc.leave();
      },
      [] {
        if (const EngineModule* module = Library().module) module->petsc.monitorNewtonIterations();
      },
      []() -> std::unique_ptr<NLSQBaseClass> {
        const EngineModule* module = Library().module;
        return module != nullptr ? module->petsc.makeTaoFitter() : nullptr;
      },
  };
  return runtime;
}
