#pragma once
// A settings object for the tests of this folder, and helpers to run it. Its DeclareGeneric
// declares a small generic catalogue: the global settings, the settings that control the
// templates' activity at their real keys and with their real options, and the template copies
// (SkinFeature, ContactFeature, MetalFeature, PadFeature, Probe, Bulk.Mesh and the Text-Z
// copies of the lumped optics) the way the full catalogue makes them.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "syntax/hvSettingsClass.h"

class TestSettingsClass : public hvSettingsClass {
 public:
  void DeclareGeneric() override;
  int declareGenericCalls = 0;
};

// The program's arguments as the core receives them: the program name, then the given texts.
class Arguments {
 public:
  explicit Arguments(std::vector<std::string> texts) : texts_(std::move(texts)) {
    texts_.insert(texts_.begin(), "hvcore");
    for (const std::string& text : texts_) pointers_.push_back(text.c_str());
  }
  int Count() const { return static_cast<int>(pointers_.size()); }
  const char* const* Values() const { return pointers_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<const char*> pointers_;
};

inline void WriteTextFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary);
  file << text;
}

// Reset, ReadSettings and, when reading succeeded, Evaluate.
inline MessageList ReadAndEvaluate(hvSettingsClass& settings, const std::vector<std::string>& texts) {
  const Arguments arguments(texts);
  settings.Reset();
  MessageList messages = settings.ReadSettings(arguments.Count(), arguments.Values());
  if (messages.hasError) return messages;
  messages.Merge(settings.Evaluate());
  return messages;
}
