#pragma once
// Declaration steps that the contact-cell and the IBC trees share: the copied generic groups,
// copied skins with their Enable switch, and the probes and materials that close both trees.
// Only the simplified-syntax sources include this.
#include <string>

#include "catalogue/SettingTemplates.h"
#include "settings/ParameterClass.h"

// The device type every simplified tree describes; conditions on DeviceType inside the copied
// groups are judged against it.
inline constexpr const char* kSimplifiedDeviceType = "semiconductor device";
inline constexpr const char* kSkinSameAsText = "same as 'generic' SkinFeature settings";
inline constexpr const char* kContactSameAsText = "same as 'generic' ContactFeature settings";

// Solver, ExternalCircuit, Bulk and Optical copied from the generic tree, the illumination
// shape settings of both sides disabled, then Thermal.
void DeclareGenericCopies(ParameterClass& tree, const ParameterClass& generic);
// The indexed Probe group with the probe template's children, then the copy of Material.
void DeclareProbeAndMaterial(ParameterClass& tree, const ParameterClass& generic,
                             const SettingTemplates& templates);

// The node at the path becomes a copy of the source group with the same-as text.
ParameterClass& DeclareCopy(ParameterClass& tree, const std::string& path, const ParameterClass& source,
                            const std::string& sameAsText);
// A copy of the skin template at the path.
ParameterClass& DeclareSkinCopy(ParameterClass& tree, const std::string& path, const SettingTemplates& templates);
// The skin's bool Enable, default false, listed before every other child of the skin.
ParameterClass& DeclareFirstEnable(ParameterClass& skin);
// Every direct child of the skin except Enable and Layer is active only while Enable is true.
void GateOnEnable(ParameterClass& skin);
// The setting at the path below the node, when declared, is never active.
void DisableSetting(ParameterClass& node, const std::string& path);
