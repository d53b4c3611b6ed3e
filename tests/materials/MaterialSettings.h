#pragma once
// Material settings groups written the way the applied settings tree holds them: option and
// text values in textValue, numbers in their internal unit, XY curves with wavelengths in cm.
#include <string>
#include <vector>

#include "settings/ParameterClass.h"

inline ParameterClass& SetText(ParameterClass& group, const std::string& key, const std::string& text) {
  ParameterClass& node = *group.Lookup(key);
  node.typeCode = ParameterTypeCode::Text;
  node.textValue = text;
  return node;
}

inline ParameterClass& SetNumber(ParameterClass& group, const std::string& key, double value) {
  ParameterClass& node = *group.Lookup(key);
  node.typeCode = ParameterTypeCode::Double;
  node.doubleValue = value;
  return node;
}

// Wavelengths given in nm, stored in cm as the settings framework converts them.
inline ParameterClass& SetCurve(ParameterClass& group, const std::string& key,
                                const std::vector<double>& lambdaNm, const std::vector<double>& y) {
  ParameterClass& node = *group.Lookup(key);
  node.typeCode = ParameterTypeCode::Curve;
  node.curveX.clear();
  for (double nm : lambdaNm) node.curveX.push_back(nm * 1e-7);
  node.curveY = y;
  return node;
}

// A user material with the Tauc-Lorentz model.
inline ParameterClass TaucLorentzMaterial(double A, double E0, double Eg, double C, double epsInf) {
  ParameterClass material;
  material.name = "User(1)";
  material.fullName = "Material.User(1)";
  SetText(material, "Name", "aSi");
  SetText(material, "nkModel", "Tauc-Lorentz");
  SetText(material, "FCAModel", "off");
  SetNumber(material, "Tauc-Lorentz.A", A);
  SetNumber(material, "Tauc-Lorentz.E0", E0);
  SetNumber(material, "Tauc-Lorentz.Eg", Eg);
  SetNumber(material, "Tauc-Lorentz.C", C);
  SetNumber(material, "Tauc-Lorentz.eps_inf", epsInf);
  return material;
}
