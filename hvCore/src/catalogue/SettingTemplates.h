#pragma once
// The setting templates: blocks of declarations that recur in the settings catalogue (feature
// geometry, mesh, skin, bulk and surface recombination, doping profile, contact resistivity,
// metal, pad, probe and lumped optics). Each block is declared once into a tree of its own;
// the generic catalogue and the simplified syntaxes merge or copy it wherever it is needed.
// No settings line is ever applied to a template and a template tree is never finalized.
#include "settings/ParameterClass.h"

struct SettingTemplates {
  ParameterClass feature;               // name and geometry of every skin, contact, metal and pad feature
  ParameterClass recombination;         // bulk recombination
  ParameterClass mesh;                  // bulk mesh and the mesh of a detailed skin
  ParameterClass dopingProfile;         // a curve group: analytic or tabulated depth profile
  ParameterClass surfaceRecombination;  // recombination at a skin layer's surface
  ParameterClass skin;                  // every setting of a skin
  ParameterClass contactResistivity;    // ohmic or MIS transport across a contact
  ParameterClass metal;
  ParameterClass pad;
  ParameterClass lumpedOptics;  // External and Internal optics of a surface
  ParameterClass probe;
};

// Declares all templates in their fixed order (recombination, mesh, feature, contact
// resistivity, doping profile, surface recombination, skin, metal, pad, probe), so that every
// template a later one copies is complete before the copy. Node ids follow that order, which
// fixes the listing order of every copy. The lumped recombination block exists only inside
// this call, as the two recombination copies of the skin. The thread's unit table must be
// built; the catalogue threshold is lifted so that merges inside the pass copy every child.
// Runs once per SettingTemplates object; it does not empty the trees first.
void DeclareSettingTemplates(SettingTemplates& templates);
