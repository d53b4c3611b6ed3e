#pragma once
// The skin model records of a device read for a bulk-solver test: one per skin, linked to its
// skin, in a deque so that their addresses stay.
#include <deque>

#include "device/DomainClass.h"
#include "electrical/SkinModelRecord.h"

inline MessageList LinkSkinRecords(DomainClass& domain, std::deque<SkinModelRecord>& records) {
  for (SkinFeatureClass& skin : domain.skinFeatures) {
    SkinModelRecord& record = records.emplace_back();
    const int32_t side = skin.geometry.Side;
    MessageList messages = record.Init(skin, domain.skinJ0nieff, domain.temperature,
                                       side >= 0 && side < 6 && domain.sides[static_cast<size_t>(side)].HasSubcell);
    if (messages.hasError) return messages;
    skin.generationReceiver = &record;
  }
  return {};
}
