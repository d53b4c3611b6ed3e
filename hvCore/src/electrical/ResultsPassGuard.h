#pragma once
// A results pass of a bulk model evaluates every node once more, only to read its face
// currents. The guard points the model's loss record at a scratch record for the pass and
// keeps the domain's feature totals, so that the solution's losses, terminal current and
// feature totals stay those of the solve, however often results are written.
#include <algorithm>
#include <vector>

#include "device/DomainClass.h"
#include "electrical/FDClass.h"
#include "electrical/LossBreakdownRecord.h"

class ResultsPassGuard {
 public:
  ResultsPassGuard(FDClass& model, DomainClass* domain)
      : model_(model), domain_(domain), record_(model.LossRecord) {
    model_.LossRecord = &scratch_;
    if (domain_ != nullptr) {
      skins_ = domain_->skinFeatures;
      contacts_ = domain_->contactFeatures;
      metals_ = domain_->metalFeatures;
      pads_ = domain_->padFeatures;
    }
  }
  ~ResultsPassGuard() {
    model_.LossRecord = record_;
    if (domain_ == nullptr) return;
    // Element-wise assignment keeps every feature at its address.
    std::copy(skins_.begin(), skins_.end(), domain_->skinFeatures.begin());
    std::copy(contacts_.begin(), contacts_.end(), domain_->contactFeatures.begin());
    std::copy(metals_.begin(), metals_.end(), domain_->metalFeatures.begin());
    std::copy(pads_.begin(), pads_.end(), domain_->padFeatures.begin());
  }
  ResultsPassGuard(const ResultsPassGuard&) = delete;
  ResultsPassGuard& operator=(const ResultsPassGuard&) = delete;

 private:
  FDClass& model_;
  DomainClass* domain_;
  LossBreakdownRecord* record_;
  LossBreakdownRecord scratch_;
  std::vector<SkinFeatureClass> skins_;
  std::vector<ContactFeatureClass> contacts_;
  std::vector<MetalFeatureClass> metals_;
  std::vector<PadFeatureClass> pads_;
};
