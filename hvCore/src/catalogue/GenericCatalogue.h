#pragma once
// The generic settings catalogue: the global settings read before a syntax is chosen, and the
// generic tree of every setting the simulation core knows, declared top group by top group.
// The settings object's DeclareGeneric runs the frame once per object, after the templates.
//
// Conditions name their controlling setting relative to the node that carries them: an empty
// base path (or ".") a sibling, ".." a sibling of the enclosing group, and a path starting with
// a group name ("Domain", "Solver.Electrical") that path from the root of the tree.
#include "catalogue/SettingTemplates.h"
#include "settings/ParameterClass.h"

// Empties both trees, declares the global settings and the generic tree in top-group order,
// finalizes both, names the generic tree 'generic' and records the id of the last declared
// node as the catalogue threshold. The templates must have been declared on this thread and
// the threshold lifted to INT32_MAX (as the settings object's Reset does); a threshold left by
// an earlier declaration would keep Solver.IonPreBias from copying its operating point.
void DeclareGenericCatalogue(ParameterClass& global, ParameterClass& generic, SettingTemplates& templates);

// Syntax, DisplayPETSCResiduals, CoordinateOutputUnit, SaveMaps and SaveSpatial.
void DeclareGlobalSettings(ParameterClass& global);

// Device type, domain size and the optional subdomains.
void DeclareDomainSettings(ParameterClass& generic);
// Solution type, its curves and operating points, the electrical model, ion pre-bias, the
// illumination, photon-recycling and luminescence switches, the skin solver and transient.
void DeclareSolverSettings(ParameterClass& generic);
// Device temperature.
void DeclareThermalSettings(ParameterClass& generic);
// Lumped series resistance, shunt and diode outside the solution domain.
void DeclareExternalCircuitSettings(ParameterClass& generic);
// The wafer: its mesh, exclusion, electrical model with recombination and lifetime images,
// material and background doping. Merges the mesh and recombination templates.
void DeclareBulkSettings(ParameterClass& generic, SettingTemplates& templates);
