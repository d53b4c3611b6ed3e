#pragma once
// Translation of the 'IBC' simplified syntax (an interdigitated back-contact cell) into the
// generic settings the model readers consume. The settings object calls it once the lines
// were applied to the IBC tree and the generic tree was reset to its declared defaults.
#include "foundation/MessageList.h"
#include "settings/ParameterClass.h"

// Reads the IBC tree and writes, in a fixed order, the device type, the copied groups, the
// domain, the skin, contact, metal and pad features of both polarities, for 'multi-domain' the
// subdomains, and the material and probe settings. Values are written in internal units (cm,
// Ohm, Ohm cm2, Ohm cm, A/cm) and elements are numbered in the order they are made, so the
// generic tree must have been reset just before. Returns no message on success and exactly one
// error otherwise; what was written before the error stays written.
MessageList TranslateIBCSyntax(ParameterClass& simplified, ParameterClass& generic);
