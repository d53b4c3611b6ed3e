#pragma once
// Fixture of the IBC translation tests: a real settings object after Reset, the IBC tree
// selected into its simplified tree, settings lines applied to that tree, and the translation
// run on the generic tree reset to its declared defaults, as the settings object does it. Also
// complete IBC descriptions of every domain type, which cases extend by further lines (a later
// line for the same setting wins).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/SimplifiedSyntax.h"
#include "settings/FreshSettings.h"
#include "syntax/IBCTranslation.h"
#include "syntax/hvSettingsClass.h"

namespace ibc_test {

using Lines = std::vector<std::string>;

inline Lines With(Lines lines, const Lines& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

// Lines of one polarity written for both: "Finger.Width = 200" gives PFinger.Width and
// NFinger.Width.
inline Lines BothPolarities(const Lines& lines) {
  Lines both;
  for (const char* letter : {"P", "N"})
    for (const std::string& line : lines) both.push_back(letter + line);
  return both;
}

// What every description here shares: solver, bulk, generation and one probe.
inline Lines Common() {
  return {"CellThickness = 160",
          "Solver.SolutionType = 'light JV-curve'",
          "Bulk.Electrical.Recombination.Type = 'intrinsic'",
          "Bulk.BackgroundDoping.NA = 1e15 cm-3",
          "Bulk.BackgroundDoping.ND = 0 cm-3",
          "Optical.GenerationModelType = 'defined-generation'",
          "Optical.DefinedGeneration.Type = 'uniform-Jgen'",
          "Optical.DefinedGeneration.UniformJgen = 40 mA/cm2",
          "Probe(1).Name = 'centre'",
          "Probe(1).Plane = 'rear'"};
}

// Contacts 100 um, fingers 200 um; the p-type skin 600 um wide, the n-type one from the pitch.
inline Lines Fingers() {
  return With(BothPolarities({"Contact.Width = 100", "Contact.OhmicResistivity = 1e-3", "Finger.Width = 200"}),
              {"PSkin.Width = 600", "NSkin.WidthFromPitch = 1"});
}

// Fingers 13 mm long, busbar skins 800 um and busbars 600 um wide, metal sheet resistances.
inline Lines Busbars() {
  return BothPolarities({"Finger.Length = 13", "Busbar.SkinWidth = 800", "Busbar.Width = 600",
                         "Busbar.ContactEnable = 0", "Finger.Rsheet = 0.01", "Busbar.Rsheet = 0.005"});
}

// Pads 1000 um on skins of 1200 um along x; contact resistivity 1e-3 Ohm cm2.
inline Lines Pads() {
  return BothPolarities({"Pad.SkinSizeX = 1200", "Pad.SizeX = 1000", "Pad.ContactResistivity = 1e-3"});
}

inline Lines Standard() {
  return With(With(Common(), Fingers()), {"DomainType = 'standard'", "FingerPitch = 1",
                                          "Solver.Electrical.MetalModelType = 'constant-potential'"});
}

inline Lines BusbarEnhanced() {
  return With(With(With(Common(), Fingers()), Busbars()),
              {"DomainType = 'busbar-enhanced'", "FingerPitch = 1", "BusbarPitch = 30",
               "Solver.Electrical.MetalModelType = 'finite-differences'"});
}

// Pad skins no higher than the busbar skins, so no finger is shortened.
inline Lines PadEnhanced() {
  return With(With(With(With(Common(), Fingers()), Busbars()), Pads()),
              With(BothPolarities({"Pad.SkinSizeY = 800", "Pad.SizeY = 600"}),
                   {"DomainType = 'pad-enhanced'", "FingerPitch = 1", "BusbarPitch = 30", "FingersPerPad = 4",
                    "Solver.Electrical.MetalModelType = 'finite-differences'"}));
}

// A 15.6 cm square cell with 60 fingers and 6 busbars per polarity and 5 pads per busbar.
inline Lines Full() {
  return With(With(With(With(Common(), Fingers()), Busbars()), Pads()),
              {"DomainType = 'full'", "CellSizeX = 15.6", "CellSizeY = 15.6", "FingerNumber = 60", "BusbarNumber = 6",
               "IncludeSolderPads = 1", "PadNumber = 5", "PadEdgeDistance = 10", "OuterFingerPolarity = 'p-type'",
               "Solver.Electrical.MetalModelType = 'finite-differences'"});
}

// A 4 cm by 15.6 cm cell with 21 fingers and 6 busbars per polarity; the outer pads on the
// third finger, so 16 finger pitches lie between them, 4 per pad pitch.
inline Lines MultiDomain() {
  return With(With(With(With(Common(), Fingers()), Busbars()), Pads()),
              {"DomainType = 'multi-domain'", "CellSizeX = 4", "CellSizeY = 15.6", "FingerNumber = 21",
               "BusbarNumber = 6", "IncludeSolderPads = 1", "PadNumber = 5", "FingersToOuterPad = 3",
               "OuterFingerPolarity = 'p-type'", "Solver.Electrical.MetalModelType = 'finite-differences'"});
}

// Lengths as the settings tree holds them.
constexpr double kUm = 1e-4;
constexpr double kMm = 0.1;

class IBCTranslationTest : public FreshSettings {
 protected:
  void SetUp() override {
    FreshSettings::SetUp();
    settings.Reset();
  }

  // Selects the IBC tree, applies the lines to it (they must apply without error), resets
  // the generic tree and translates.
  MessageList Translate(const Lines& texts) {
    SelectSyntaxTree(settings.simplifiedTree, "IBC", settings.genericTree, settings.templates);
    lines.clear();
    for (const std::string& text : texts) {
      SettingsFileEntry entry;
      ParseSettingsLine(entry, text);
      EXPECT_TRUE(entry.valid) << text;
      lines.push_back(entry);
    }
    const MessageList applied = settings.simplifiedTree.ApplySettingsLines(lines);
    EXPECT_FALSE(applied.hasError) << (applied.errors.empty() ? "" : applied.errors.front());
    settings.genericTree.ResetToDefault();
    settings.genericTree.SetActive();
    return TranslateIBCSyntax(settings.simplifiedTree, settings.genericTree);
  }

  // Translates lines that must pass.
  void TranslateValid(const Lines& texts) {
    const MessageList messages = Translate(texts);
    ASSERT_FALSE(messages.hasError) << messages.errors.front();
  }

  ParameterClass& Generic() { return settings.genericTree; }

  // The Name of every element of the generic indexed group, in element order.
  Lines Names(const std::string& group) {
    Lines names;
    ParameterClass& indexed = *Generic().Lookup(group);
    for (int32_t k = 0; k < indexed.elementCount; ++k)
      names.push_back(indexed.GetElement(k)->Lookup("Name")->textValue);
    return names;
  }

  int32_t Count(const std::string& group) { return Generic().Lookup(group)->elementCount; }

  // The element of the generic indexed group with that Name; fails the test when there is none.
  ParameterClass& Feature(const std::string& group, const std::string& name) {
    ParameterClass& indexed = *Generic().Lookup(group);
    for (int32_t k = 0; k < indexed.elementCount; ++k) {
      ParameterClass& element = *indexed.GetElement(k);
      if (element.Lookup("Name")->textValue == name) return element;
    }
    ADD_FAILURE() << "no " << group << " named " << name;
    return missing;
  }

  // Element k (from 0) of a generic indexed group.
  ParameterClass& Element(const std::string& group, int32_t k) {
    ParameterClass& indexed = *Generic().Lookup(group);
    EXPECT_LT(k, indexed.elementCount) << group;
    return *indexed.GetElement(k);
  }

  // A setting counts as written when it is active and holds a value.
  static bool Written(ParameterClass& below, const std::string& key) {
    const ParameterClass* node = below.FindNode(key);
    return node != nullptr && node->active && node->valueSet;
  }
  // The double value of a written setting; fails the test when it was not written.
  static double Number(ParameterClass& below, const std::string& key) {
    EXPECT_TRUE(Written(below, key)) << key;
    const ParameterClass* node = below.FindNode(key);
    return node ? node->doubleValue : NAN;
  }
  static int32_t Integer(ParameterClass& below, const std::string& key) {
    EXPECT_TRUE(Written(below, key)) << key;
    const ParameterClass* node = below.FindNode(key);
    return node ? node->intValue : -999;
  }
  static std::string Text(ParameterClass& below, const std::string& key) {
    const ParameterClass* node = below.FindNode(key);
    return node ? node->textValue : "<missing>";
  }

  // Every double setting of the generic tree, elements included, that holds a written value.
  void ForEachWrittenDouble(const std::function<void(const ParameterClass&)>& visit) {
    const std::function<void(const ParameterClass&)> walk = [&](const ParameterClass& node) {
      if (node.typeCode == ParameterTypeCode::Double && node.active && node.valueSet) visit(node);
      for (const auto& entry : node.children) walk(entry.second);
      for (const ParameterClass& element : node.elements) walk(element);
    };
    walk(settings.genericTree);
  }

  hvSettingsClass settings;
  SettingsLineList lines;
  ParameterClass missing;
};

// The one error of the list, or "" when there is none.
inline std::string OnlyError(const MessageList& messages) {
  if (messages.errors.empty()) return "";
  EXPECT_EQ(messages.errors.size(), 1u);
  return messages.errors.front();
}

inline double Relative(double a, double b) { return std::abs(a - b) / std::max(std::abs(a), std::abs(b)); }

}  // namespace ibc_test
