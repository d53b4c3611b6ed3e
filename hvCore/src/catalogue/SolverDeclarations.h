#pragma once
// The stretches of DeclareSolverSettings, in the order it calls them; the Solver group lists
// its children in that order: solution type and operating-point groups, then the electrical
// model, ion pre-bias and the three switches, then the skin solver, then transient.
#include "settings/ParameterClass.h"

void DeclareSolutionTypeAndOperatingPoints(ParameterClass& solver);
void DeclareSolverModelsAndSwitches(ParameterClass& solver);
void DeclareSkinSolver(ParameterClass& solver);
void DeclareTransientSolver(ParameterClass& solver);
