#pragma once
// The single declaration steps of DeclareSettingTemplates, one function per template or per
// stretch of the skin template; only SettingTemplates.cpp calls them, in its fixed order.
#include "catalogue/SettingTemplates.h"

void DeclareFeatureTemplate(ParameterClass& feature);
void DeclareMeshTemplate(ParameterClass& mesh);
void DeclareMetalTemplate(ParameterClass& metal);
void DeclarePadTemplate(ParameterClass& pad);
void DeclareProbeTemplate(ParameterClass& probe);

void DeclareRecombinationTemplate(ParameterClass& recombination);
void DeclareSurfaceRecombinationTemplate(ParameterClass& surface);
void DeclareDopingProfileTemplate(ParameterClass& profile);

void DeclareContactResistivityTemplate(ParameterClass& contact);
void DeclareLumpedOpticsTemplate(ParameterClass& optics);
void DeclareLumpedRecombinationTemplate(ParameterClass& recombination);

// The skin in three stretches, because it copies the lumped recombination and lumped optics
// blocks, which are declared in between: skin depth, model types and lateral conductance;
// then the lumped recombination copies, edge and shunt currents; then the optics copy, the
// layers, the detailed model and the vertical resistivity.
void DeclareSkinModelsAndSheetResistance(ParameterClass& skin);
void DeclareSkinLumpedElectrical(ParameterClass& skin, const ParameterClass& lumpedRecombination);
void DeclareSkinOpticsLayersAndDetailed(ParameterClass& skin, const SettingTemplates& templates);
