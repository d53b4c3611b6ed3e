#pragma once
// A lumped skin assembled field by field, the way its settings reader leaves it, for the skin
// model record's tests: conduction type, sheet resistance, vertical contact, recombination
// models and a layer stack with an optional lumped subcell.
#include <string>

#include "device/SkinFeatureClass.h"

struct LumpedSkin {
  SkinFeatureClass skin;

  explicit LumpedSkin(int conductionType = 1, double Rsheet = 100.0, std::string RsheetType = "near-surface") {
    skin.Name = "emitter";
    skin.ElectricalModelType = "lumped";
    LumpedElectricalClass& e = skin.lumpedElectrics;
    e.lumped = true;
    e.RsheetEnabled = conductionType != 2;
    e.conductionType = conductionType;
    e.Rsheet = Rsheet;
    e.RsheetType = std::move(RsheetType);
  }
  SkinLayerClass& AddLayer(const std::string& type, int conductionType, double Rsheet = 1e30) {
    SkinLayerClass& layer = skin.layers.emplace_back();
    layer.type = type;
    layer.electrical = true;
    layer.conductionType = conductionType;
    layer.sheetResistance = Rsheet;
    Relink();
    return layer;
  }
  // A two-diode subcell layer with the given reference Voc (the voltage grid's scale).
  SkinLayerClass& AddTwoDiodeSubcell(double J01, double J02, double Rseries, double Rshunt, double VocRef) {
    SkinLayerClass& layer = AddLayer("lumped-subcell", skin.lumpedElectrics.conductionType);
    layer.subcell.JVType = "two-diode";
    layer.subcell.J01 = J01;
    layer.subcell.J02 = J02;
    layer.subcell.Rseries = Rseries;
    layer.subcell.Rshunt = Rshunt;
    layer.subcell.VocRef = VocRef;
    MarkSubcell();
    return layer;
  }
  void MarkSubcell() {
    skin.hasSubcell = true;
    skin.subcellIndex = static_cast<int32_t>(skin.layers.size()) - 1;
    skin.subcellVoltage = skin.layers.back().subcell.VocRef;
  }
  void Relink() {
    skin.electricalLayers.clear();
    for (SkinLayerClass& layer : skin.layers) skin.electricalLayers.push_back(&layer);
  }
};
