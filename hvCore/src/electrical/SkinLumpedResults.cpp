// The lumped parameters of a detailed skin as scalar results of a skin-only run.
#include "electrical/SkinModelRecord.h"
#include "results/ResultSet.h"

// Reads the record's fields as they stand and starts no solve, so the scalars are those of the
// last solve or table evaluation.
MessageList SkinModelRecord::WriteLumpedResults(ResultSet& results) const {
  MessageList messages;
  if (!isDetailed) return messages;
  ScalarTable& table = results.Scalars;
  SetScalarResult(table.Scalar("Rsheet"), Rsheet, "Ohm", "Main", "sheet resistance");
  // A/cm2 to fA/cm2: a J0 of 5e-13 is written as 500.
  SetScalarResult(table.Scalar("J0skin"), J0 * 1e15, "fA/cm2", "Main",
                  "effective surface recombination parameter J0");
  // J0 holds only together with this ni: RecombinationCurrent rescales it by (bulkNi / ni)^2.
  SetScalarResult(table.Scalar("J0skin_ni"), ni, "cm-3", "Secondary",
                  "intrinsic charge carrier density corresponding to the value of J0");
  SetScalarResult(table.Scalar("J0skin_over_ni2"), J0 / (ni * ni), "Acm4", "Secondary",
                  "J0 divided by ni^2, a more fundamental effective surface recombination parameter");
  // Without a positive resistivity the scalar is left out, not written as 0.
  if (rhoVertical > 0.0)
    SetScalarResult(table.Scalar("rhoskin"), rhoVertical * 1000.0, "mOhmcm2", "Main",
                    "vertical resistivity (i.e. contact resistivity)");
  // At full collection neither the efficiency nor the depth appears.
  if (colleff < 1.0) {
    SetScalarResult(table.Scalar("colleff"), colleff * 100.0, "%", "Main",
                    "collection efficiency, i.e. ratio of collected over generated charge carriers within this skin");
    // cm to um: 2e-5 cm gives 0.2; an unlinked record gives 0.
    const double depth = skin != nullptr ? skin->skinDepth : 0.0;
    SetScalarResult(table.Scalar("near-surface depth"), depth * 10000.0, "um", "Secondary",
                    "depth of the near-surface layer belonging to the bulk");
  }
  return messages;
}
