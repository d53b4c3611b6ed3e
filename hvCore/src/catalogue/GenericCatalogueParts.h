#pragma once
// The second half of the generic settings catalogue: the optical settings, the feature and
// probe groups and the materials, and the steps that close the declaration. The catalogue
// frame calls them in this order after the Bulk group, once per settings object; the
// templates must have been declared on this thread and the threshold must still be unset.
//
// Conditions name their controlling setting relative to the node that carries them: an empty
// base path (or ".") a sibling, ".." the sibling of the enclosing group (each further empty
// part one level higher), and a path starting with a group name ("Optical.TextZ.FrontZ")
// that path from the root of the tree.
#include "catalogue/SettingTemplates.h"
#include "settings/ParameterClass.h"

// The Optical group: luminescence detection; the generation model with defined generation,
// correction and scaling; front, rear and monochromatic illumination and the wavelength
// range; the Text-Z group; the SunSolve import; then the Text-Z light trapping, Basore
// internal optics and side transmissions. Copies the lumped optics template.
void DeclareOpticalSettings(ParameterClass& generic, SettingTemplates& templates);

// The Text-Z light-trapping, Basore and per-side transmission settings inside the existing
// Optical.TextZ group; DeclareOpticalSettings calls it after the SunSolve rows.
void DeclareTextZSettings(ParameterClass& generic, ParameterClass& lumpedOptics);

// The option of an absorbing layer (a SunSolve collecting layer, a Text-Z thin film) whose
// collected current counts for the main cell or the subcell of a tandem; default 'MainCell'.
ParameterClass& DeclareCollectingCell(ParameterClass& cell);

// SkinFeature, ContactFeature, MetalFeature, PadFeature and Probe: indexed groups whose
// elements are built from the feature template followed by the template of their kind.
void DeclareFeatureSettings(ParameterClass& generic, SettingTemplates& templates);

// Material.User, Material.User-Si and the built-in Material.Si with its model options.
void DeclareMaterialSettings(ParameterClass& generic);

// The end of the declaration: registers 'Si' as a built-in material (once per thread, since
// the list is never emptied), finalizes the global tree and then the generic tree, names the
// generic tree 'generic' and records the id of the last declared node as the threshold.
void FinishGenericCatalogue(ParameterClass& global, ParameterClass& generic);
