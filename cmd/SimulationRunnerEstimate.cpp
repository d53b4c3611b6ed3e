// The memory estimate of a cloud run: the device is read and meshed the way the core would
// (once, or once per sweep point, one device at a time), and its element counts, device type
// and a few settings give the memory the service reserves. The same pass fills the input pack.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "cmd/SimulationRunnerClass.h"
#include "device/DomainClass.h"
#include "foundation/HDF5FileClass.h"
#include "foundation/ImageDataClass.h"
#include "foundation/LoggerClass.h"
#include "settings/SettingsRegistry.h"
#include "syntax/hvSettingsClass.h"

namespace {

// Switches store-inputs mode off and clears its target on every way out, so no later input
// import on this thread writes into a pack that its owner has released.
class InputStoreGuard {
 public:
  explicit InputStoreGuard(HDF5FileClass& pack) {
    EnableInputStore(pack);
    SettingsRegistry::inputFileMode = false;
  }
  ~InputStoreGuard() {
    SettingsRegistry::storeInputs = false;
    SettingsRegistry::resultsFile = nullptr;
  }
  InputStoreGuard(const InputStoreGuard&) = delete;
  InputStoreGuard& operator=(const InputStoreGuard&) = delete;
};

int32_t Clamp32(double value) {
  if (!(value < static_cast<double>(std::numeric_limits<int32_t>::max())))
    return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

// Memory per mesh element (kB) by device type code.
double ElementFactor(int32_t deviceType) {
  switch (deviceType) {
    case DeviceTypeCode::QuasiNeutral:
      return 1.54;
    case DeviceTypeCode::Resistive:
    case DeviceTypeCode::ResistiveWithoutBulk:
      return 0.4666666666666666;
    case DeviceTypeCode::EquivalentCircuit:
      return 3.542;
    default:
      return 20.0;
  }
}

// The value count of the Values of the first member of a sweep group; 0 without one.
int32_t SweepValueCount(ParameterClass& sweep, const std::string& group) {
  ParameterClass* members = sweep.FindNode(group);
  if (members == nullptr || members->elements.empty()) return 0;
  const ParameterClass* values = members->elements[0].FindNode("Values");
  return values != nullptr ? values->GetValueCount() : 0;
}

bool BoolSetting(ParameterClass& group, const std::string& name) {
  const ParameterClass* node = group.FindNode(name);
  return node != nullptr && node->boolValue;
}

}  // namespace

RamEstimate ComputeRequiredRam(const RamEstimateFigures& figures, int32_t cpus) {
  std::vector<int64_t> counts = figures.elementCounts;
  std::sort(counts.begin(), counts.end(), std::greater<int64_t>());
  int64_t largest = 0, total = 0;
  for (size_t i = 0; i < counts.size(); ++i) {
    total += counts[i];
    if (i < static_cast<size_t>(std::max(cpus, 0))) largest += counts[i];
  }
  double factor = ElementFactor(figures.deviceType);
  if ((figures.deviceType == DeviceTypeCode::QuasiNeutral || figures.deviceType == DeviceTypeCode::EquivalentCircuit) &&
      cpus > 1 && figures.sweepPoints == 1)
    factor += 0.12 * (cpus - 1);
  const double perCpu = static_cast<double>(cpus) * 30000.0;
  double required = std::trunc(static_cast<double>(largest) * factor + perCpu);
  if (figures.saveSpatial) {
    if (figures.dimensions == 1)
      required += 10.0 * static_cast<double>(total);
    else
      required = std::trunc(required + 0.1 * static_cast<double>(total));
  }
  if (figures.multiscale) {
    int64_t skins = figures.skinFeatureCount;
    if (figures.sweepPoints == 1) skins *= cpus;
    required += 200.0 * static_cast<double>(skins);
  }
  for (const auto& [rows, columns] : figures.images) required += static_cast<double>(((columns + 1) * rows * 8) / 1000);
  RamEstimate estimate;
  estimate.requiredRam = Clamp32(required);
  estimate.meshSizeCumulative = Clamp32(std::trunc(std::trunc(static_cast<double>(total) * factor) + perCpu));
  return estimate;
}

MessageList SimulationRunnerClass::EstimateRequiredRam(const std::filesystem::path& settingsFile,
                                                       HDF5FileClass& pack) {
  MessageList messages;
  auto settings = std::make_unique<hvSettingsClass>();
  settings->Reset();
  messages.Merge(settings->ReadSettingsFromFile(settingsFile));
  if (messages.hasError) return messages;
  InputStoreGuard guard(pack);
  messages.Merge(settings->Evaluate());
  if (messages.hasError) return messages;

  RamEstimateFigures figures;
  // Builds one device from the settings as they stand and keeps its figures.
  auto countDevice = [&]() -> bool {
    auto domain = std::make_unique<DomainClass>();
    bool changed = false;
    MessageList read = domain->Initialize(settings->genericTree, &changed);
    messages.Merge(read);
    if (read.hasError) return false;
    messages.Merge(domain->BuildMeshes());
    figures.elementCounts.push_back(domain->GetNumberOfMeshElements());
    figures.deviceType = domain->deviceType;
    figures.dimensions = domain->dimensions;
    figures.multiscale = domain->detailedSkinsUsed;
    figures.skinFeatureCount = static_cast<int32_t>(domain->skinFeatures.size());
    return true;
  };

  ParameterClass& sweep = *settings->GetSweepGroup();
  if (BoolSetting(sweep, "Enable")) {
    const int32_t countA = SweepValueCount(sweep, "GroupA");
    const ParameterClass* groups = sweep.FindNode("NGroups");
    const int32_t countB = groups != nullptr && groups->intValue == 2 ? SweepValueCount(sweep, "GroupB") : 1;
    sweepPoints = countA * countB;
    figures.sweepPoints = sweepPoints;
    if (sweepPoints < 1) {
      messages.AddError("the sweep has no points: give 'Sweep.GroupA' values");
      return messages;
    }
    for (int32_t ib = 0; ib < countB; ++ib)
      for (int32_t ia = 0; ia < countA; ++ia) {
        messages.Merge(settings->ApplySweepPoint(ia, ib));
        if (messages.hasError || !countDevice()) return messages;
      }
  } else {
    sweepPoints = 1;
    if (!countDevice()) return messages;
  }
  figures.saveSpatial = BoolSetting(settings->globalTree, "SaveSpatial");
  for (const auto& [key, image] : SettingsRegistry::imageCache)
    if (image) figures.images.emplace_back(image->rowCount, image->columnCount);

  const RamEstimate estimate = ComputeRequiredRam(figures, cpus);
  requiredRam = estimate.requiredRam;
  meshSizeCumulative = estimate.meshSizeCumulative;
  GlobalLogger.Print("required RAM: " + std::to_string(requiredRam / 1000) + " MB");
  return messages;
}
