#pragma once
// The optics of one subcell under the user's own generation: the illumination solve fills
// the cells of the subcell, rear skin to front skin, with the generation of
// DefinedGPropsClass and sets the subcell currents of its skins; the hand-over to skins and
// meshes is the base's. RAT, monochromatic and luminescence solves are refused.
#include "optics/DefinedGPropsClass.h"
#include "optics/Quasi1DOpticsClass.h"

class Quasi1DDefinedGClass : public Quasi1DOpticsClass {
 public:
  const DefinedGPropsClass* properties = nullptr;  // the optical solver's; not owned

  MessageList SetProperties(const DefinedGPropsClass& definedGeneration);
  MessageList SolveIllumination(IllumClass& front, IllumClass& rear) override;

 private:
  // The generation of every cell into the three records of one light; returns the total.
  double FillGeneration(GenerationRecord& bulk, GenerationRecord& frontSkinRecord,
                        GenerationRecord& rearSkinRecord);
};
