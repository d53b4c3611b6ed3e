#pragma once
// The two sides of a Text-Z set-up, owned as the optical solver owns them: planar Texts that
// let all light in, the Z forms and the internal and first-pass optics of both sides.
#include "device/LumpedOpticalClass.h"
#include "device/TextClass.h"
#include "optics/Quasi1DTextZClass.h"
#include "optics/ZClass.h"

struct Sides {
  TextClass frontText, rearText;
  ZClass frontZ, rearZ;
  LumpedInternalOpticalClass frontInternal, rearInternal, frontFirstPass, rearFirstPass;

  Sides() {
    frontText.SetFullTransmission();
    rearText.SetFullTransmission();
  }
  MessageList Setup(Quasi1DTextZClass& optics) {
    return optics.SetupModel(frontText, rearText, frontZ, rearZ, frontInternal, rearInternal,
                             frontFirstPass, rearFirstPass);
  }
};
