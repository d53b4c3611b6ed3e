#pragma once
// SunSolve export documents for the optics tests: one lit side with its texture, Text, a
// Lambertian Z over alpha and the ray-traced films and slabs around the absorber, a whole file
// around it, the writer of such a file (plain or gzip-compressed) and the settings lines of a
// lumped subcell in the front skin and of a film that collects light.
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "OpticsSettings.h"
#include "optics/ZClass.h"

namespace sunsolve {

using nlohmann::json;

constexpr double kW = 0.018;  // cm, the cell's thickness
inline const std::vector<double> kWl = {300, 400, 500, 600, 700, 800, 900, 1000, 1100, 1200};

inline std::vector<double> Constant(double value, size_t n = 10) { return std::vector<double>(n, value); }

inline json Film(const std::string& location, const std::string& id, double Jtotal, double A, double JnonFCA, double AnonFCA,
          size_t n = 10) {
  return {{"locationName", location}, {"shortName", "Film " + id}, {"filmID", id},             {"Jtotal", Jtotal},
          {"Atotal", Constant(A, n)}, {"JnonFCA", JnonFCA},       {"AnonFCA", Constant(AnonFCA, n)}};
}

inline json Slab(const std::string& location, const std::string& id, double Jtotal, double A, size_t n = 10) {
  return {{"locationName", location}, {"shortName", "Slab " + id}, {"slabID", id},
          {"Jtotal", Jtotal},         {"Atotal", Constant(A, n)},  {"JnonFCA", Jtotal},
          {"AnonFCA", Constant(A, n)}};
}

// One lit side: normal AM1.5g at one sun, Text 0.9 behind a 54.74 degree texture, a
// Lambertian Z and the ray-traced layers around the absorber (slab 3).
inline json Side(double zenith, double Jgen, const std::vector<double>& wl = kWl) {
  const size_t n = wl.size();
  json side = {{"isMetalEnabled", false}, {"Jgen", Jgen},     {"scalingFactor", 1.0},          {"usedAM15G", true},
               {"usedAM0", false},        {"zenith", zenith}, {"azimuth", 0.0},                {"isIsotropic", false},
               {"wl", wl},                {"Texternal", Constant(0.9, n)}, {"textureAngle", 54.74}};
  std::vector<double> alpha, Z;
  for (double a = 0.05; a < 1e5; a *= 2) {
    alpha.push_back(a);
    Z.push_back(Green02LimitZ(3.5, a * kW));
  }
  side["alpha"] = alpha;
  side["Zcell"] = Z;
  side["AllRATData"] = json::array({Film("Front surface film", "1a.1", 1.0, 0.02, 1.0, 0.02, n),
                                    Film("Antireflection coating", "2a.1", 0.5, 0.01, 0.4, 0.008, n),
                                    Slab("Central absorber in solar cell", "3", 40.0, 0.8, n),
                                    Film("Rear passivation", "4a.1", 0.2, 0.005, 0.2, 0.005, n)});
  return side;
}

// A file with front Text-Z data and a generation profile for the cell as it is.
inline json File() {
  json D = {{"isZDataEnabled_Front", true}, {"isZDataEnabled_Rear", false}, {"isGenerationProfilesEnabled", true},
            {"temperature", 298.15},        {"Wcell", kW},                  {"front", Side(0.0, 0.040)},
            {"rear", nullptr}};
  D["genProfile"] = {{"zeta", {0.0, 1.0, 10.0, 100.0, 180.0}},
                     {"generationRateZeta", {1e21, 5e20, 1e20, 1e19, 5e18}}};
  return {{"filetype", "SunSolve"}, {"version", 2.5}, {"data", json::array({D})}};
}

// Writes the document to path; false when the file can not be written.
inline bool WriteFile(const json& document, const std::filesystem::path& path, bool gzip) {
  const std::string text = document.dump();
  if (!gzip) return static_cast<bool>(std::ofstream(path, std::ios::binary) << text);
  gzFile file = gzopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  gzwrite(file, text.data(), static_cast<unsigned>(text.size()));
  return gzclose(file) == Z_OK;
}

// A 500 nm lumped silicon subcell as the first layer of the front skin.
inline Lines LumpedSubcell() {
  const std::string layer = "SkinFeature(1).Layer(1).";
  return {layer + "Name = 'top cell'", layer + "Type = 'lumped-subcell'", layer + "Material = 'Si'",
          layer + "Thickness = 500 nm", layer + "Subcell.JVType = 'two-diode'", layer + "Subcell.J01 = 1e-13",
          layer + "Subcell.J02 = 0", layer + "Subcell.Rseries = 0", layer + "Subcell.Rshunt = 1e11",
          layer + "Subcell.Jsc = 20"};
}

// The antireflection film of Side collecting 90 % of what it absorbs.
inline const Lines kLayer = {"Optical.SunSolve.CollectingLayer(1).IDType = 'film'",
                             "Optical.SunSolve.CollectingLayer(1).ID = '2a.1'",
                             "Optical.SunSolve.CollectingLayer(1).EtaColl = 0.9"};

}  // namespace sunsolve
