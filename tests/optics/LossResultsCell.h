#pragma once
// The prepared optics cell with a result set for the optical results of its points, and the
// readings of the current-loss breakdown that the tests check: an entry, the residual of a
// side's sum and the ratio of domain area to reference area.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "PreparedCell.h"
#include "results/ResultSet.h"

// Basore light trapping of a textured front (internal reflections 0.9 in front, 0.8 at the
// rear, both diffuse, 1 % parasitic absorption per pass in the front films).
inline const Lines kBasore = {"Optical.TextZ.FrontZ.Type = 'Basore'",        "Optical.TextZ.Basore.Front.Rint = 0.9",
                              "Optical.TextZ.Basore.Front.Diffuse = 1",       "Optical.TextZ.Basore.Front.Appp = 0.01",
                              "Optical.TextZ.Basore.Rear.Rint = 0.8",         "Optical.TextZ.Basore.Rear.Diffuse = 1",
                              "Optical.TextZ.FrontText.FacetAngle = 54.74 deg", "Optical.TextZ.RearText.FacetAngle = 54.74 deg"};

class LossResultsCell : public PreparedCellTest {
 protected:
  MessageList Write() { return solver.WriteOpticalLossResults(results); }
  void WriteWithoutError() {
    const MessageList messages = Write();
    for (const std::string& text : messages.errors) ADD_FAILURE() << text;
  }

  // A CLA entry that must exist.
  double CLA(const std::string& name) {
    const ScalarResult* entry = results.CLA.Find(name);
    if (entry == nullptr) {
      ADD_FAILURE() << "no CLA entry '" << name << "'";
      return std::numeric_limits<double>::quiet_NaN();
    }
    return entry->value;
  }
  // usable illumination - (shading + Text + both light-trapping parts + generation of the side)
  double Residual(const std::string& P, double Jside) {
    return CLA(P + "usable illumination") - CLA(P + "grid shading") - CLA(P + "Text") -
           CLA(P + "light-trapping (avoidable)") - CLA(P + "light-trapping (unavoidable)") -
           1000.0 * AreaRatio() * Jside;
  }
  double AreaRatio() const { return DomainArea() / domain.GetIlluminatedArea(); }
  double Integrate(const IllumClass& light, const std::vector<double>& values) {
    double J = 0.0;
    EXPECT_FALSE(light.IntegrateSpectrum(values, J).hasError);
    return J;
  }

  ResultSet results;
};
