// The frame of the generic catalogue and the global settings.
#include "catalogue/GenericCatalogue.h"

#include "catalogue/GenericCatalogueParts.h"

void DeclareGlobalSettings(ParameterClass& global) {
  // No default is given, so the syntax has to be chosen explicitly. The text 'generic' is also the
  // name FinishGenericCatalogue gives to the generic tree.
  global.Lookup("Syntax")
      ->SetOptions({"generic", "front and rear contact unit cell", "front and rear contact full cell", "IBC"})
      .SetDescription("What syntax to use: 'generic' for full functionality or simplified ones for specific scope");
  global.Lookup("DisplayPETSCResiduals")
      ->SetBoolDefault(false)
      .SetDescription("force displing low-level electrical solver progress (useful for checking convergence progress)")
      .SetMarker(1);
  global.Lookup("CoordinateOutputUnit")
      ->SetOptionsDefault({"m", "cm", "mm", "um", "nm"}, "cm")
      .SetDescription("sets the unit of coordinates in results file");
  // Maps are saved by default whereas spatial results below are not; in both cases 'false' means
  // an automatic decision by size, not that nothing is saved.
  global.Lookup("SaveMaps")
      ->SetBoolDefault(true)
      .SetDescription(
          "whether to force saving map results regardless of resultsfile size; when disabled, Helvar3 "
          "automatically decides based on an estimation of the size of the resultsfile");
  global.Lookup("SaveSpatial")
      ->SetBoolDefault(false)
      .SetDescription(
          "whether to force saving spatial results regardless of resultsfile size; when disabled, Helvar3 "
          "automatically decides based on an estimation of the size of the resultsfile");
}

void DeclareGenericCatalogue(ParameterClass& global, ParameterClass& generic, SettingTemplates& templates) {
  // Clearing first lets a repeated declaration start from an empty tree instead of adding to the
  // earlier one.
  global.Clear();
  // The global nodes are created before the threshold is recorded at the end, so they count as
  // declared just like the generic ones.
  DeclareGlobalSettings(global);

  generic.Clear();
  // The order of these calls is the order in which the top groups are listed. Conditions refer to
  // other groups by path, for example Bulk to Domain and Solver.
  DeclareDomainSettings(generic);
  DeclareSolverSettings(generic);
  DeclareThermalSettings(generic);
  DeclareExternalCircuitSettings(generic);
  DeclareBulkSettings(generic, templates);
  DeclareOpticalSettings(generic, templates);
  DeclareFeatureSettings(generic, templates);
  DeclareMaterialSettings(generic);
  // Everything created from now on (elements, sweep groups, lookups of undeclared names) lies
  // above the threshold, so merges never copy it into groups that lack it.
  FinishGenericCatalogue(global, generic);
}
