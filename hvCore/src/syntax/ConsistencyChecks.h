#pragma once
// Checks of an applied generic settings tree for combinations that no single declaration can
// check: solution type against device type, the RAT illumination, 1-D-only models, skin and
// layer rules, material names and the probe voltage against the external series resistance.
// The settings object runs them after every application of the settings lines.
#include "foundation/MessageList.h"
#include "settings/ParameterClass.h"

// Runs the checks in their fixed order. Each failed check adds its error and ends the checks,
// except the rule that only a skin's first layer can be 'near-surface', which is checked for
// every further layer of every skin before the checks go on. Reads the materials in use and the
// built-in material names from the thread's settings registry. Creates nothing in the tree.
MessageList CheckSettingsConsistency(ParameterClass& generic);
