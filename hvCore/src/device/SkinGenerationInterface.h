#pragma once
// The three generation hooks of a skin as the optics reach them, for the object above the
// device model that turns a skin's generation into its electrical parameters (the
// electrical solvers' skin model record). The skin holds a non-owning pointer to it.
class SkinGenerationInterface {
 public:
  virtual ~SkinGenerationInterface() = default;
  // Adds a generation current density (A/cm2) to the skin's total.
  virtual void AddGenerationCurrent(double value) = 0;
  // The skin's generation changed: its detailed parameters must be derived again.
  virtual void MarkGenerationChanged() = 0;
  // Sets the generation total to zero before an optical pass adds it anew.
  virtual void ResetGeneration() = 0;

 protected:
  SkinGenerationInterface() = default;
  SkinGenerationInterface(const SkinGenerationInterface&) = default;
  SkinGenerationInterface& operator=(const SkinGenerationInterface&) = default;
};
