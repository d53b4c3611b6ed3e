// The Solver group's solution type with the groups that define its curves and operating
// points, and the skin solver. The option texts of the solution type are the names the
// simulation driver dispatches on, letter for letter.
#include <string>
#include <vector>

#include "catalogue/GenericCatalogue.h"
#include "catalogue/SolverDeclarations.h"

namespace {

using Texts = std::vector<std::string>;

// Fills the Solver group of the generic settings tree: the solution type, the groups of curve and
// point settings it selects, and the skin solver. DeclareSolverSettings is the entry and passes
// the same Solver node to each stage. DeclareSolutionTypeAndOperatingPoints declares SolutionType
// ahead of the groups whose conditions name it, then calls the QE and EL-PL helpers. Conditions
// refer to options by path and text, so an option and the lists that test it must change together.
// The JV, Rs, suns-Voc and QE curves share one static step-size list, whose 'user' entry unlocks
// the matching vector of hand-picked points.
const Texts& StepSizes() {
  static const Texts sizes = {"coarse", "standard", "fine", "user"};
  return sizes;
}

// Both VtermStepSize settings, in JVCurve and RsCurve, use this text, so an edit changes the help
// of both.
const char* const kVtermStepSizeHelp =
    "how finely to place points on the JV curve; note that the light JV-curve algorithm will accuratyl "
    "determine Voc, Jsc and MPP regardless of this setting";

// Internal voltage, terminal voltage and terminal current of an operating point, each active
// for its own value of the sibling option that selects the point.
void DeclareOperatingPointValues(ParameterClass& group, const std::string& selector, double jtermLower) {
  // The selector text that activates a value equals the value's own name, so the caller's option
  // list has to spell these three names exactly. With the selector at 'Vterm', Vterm applies and
  // the other two do not; at 'MPP' or 'Jsc' none of the three does.
  group.Lookup("Vintern")->SetDouble("V").SetBounds(0, false, 2, false, false).AddCondition("", selector, {"Vintern"});
  group.Lookup("Vterm")->SetDouble("V").SetBounds(0, false, 2, false, false).AddCondition("", selector, {"Vterm"});
  // The lower current limit is the caller's choice: -200 for a single JV point, which admits
  // current of either sign, and 0 for the QE operating point.
  group.Lookup("Jterm")
      ->SetDouble("mA/cm2")
      .SetBounds(jtermLower, false, 200, false, false)
      .AddCondition("", selector, {"Jterm"});
}

void DeclareQECurve(ParameterClass& solver) {
  ParameterClass& qe = *solver.Lookup("QECurve");
  // The skin variant reuses this group, so 'skin QE-curve' satisfies the conditions of both
  // QECurve and Skin.
  qe.AddCondition("", "SolutionType", {"QE-curve", "skin QE-curve"});
  qe.Lookup("Type")->SetOptions({"biased", "unbiased"});
  // SolutionType sits beside QECurve, one level above Side's own siblings, hence the '..' path; an
  // empty path would look for it inside QECurve.
  qe.Lookup("Side")->SetOptions({"front", "rear"}).AddConditionNot("..", "SolutionType", {"skin QE-curve"});
  qe.Lookup("MonochromaticIlluminationType")->SetOptionsDefault({"constant Jgen", "Jph"}, "constant Jgen");
  qe.Lookup("JgenMonochromatic")
      ->SetDouble("mA/cm2")
      .SetBounds(0, true, 100, false, true)
      .AddCondition("", "MonochromaticIlluminationType", {"constant Jgen"})
      .SetDescription("monochromatic generation current density; additional for 'biased', total for 'unbiased'");
  // Jph and JgenMonochromatic exclude each other, because each is tied to a different option of
  // MonochromaticIlluminationType. If nothing is chosen, the constant current applies and the
  // curve does not.
  qe.Lookup("Jph")
      ->DeclareCurve("nm", "mA/cm2", 250, false, 1800, false, true, 0, true, 10, false, true)
      .AddCondition("", "MonochromaticIlluminationType", {"Jph"})
      .SetDescription("monochromatic illumination current density as a function of wavelength");
  qe.Lookup("Jph.Scale")
      ->SetDoubleDefault(1, " ")
      .SetBounds(0, true, 1e10, false, true)
      .SetDescription("scaling factor applied to the Jph values");
  qe.Lookup("WavelengthStepSize")
      ->SetOptionsDefault(StepSizes(), "standard")
      .SetDescription("how finely to place points on the QE curve");
  qe.Lookup("WavelengthUser")
      ->SetDoubleVector("nm")
      .SetBounds(250, false, 1200, false, true)
      .AddCondition("", "WavelengthStepSize", {"user"});
  qe.Lookup("OperatingPoint")
      ->SetOptionsDefault({"Vintern", "Vterm", "Jterm", "MPP", "Jsc"}, "Jsc")
      .SetDescription(
          "at which operating point to perform QE simulation; defaults to Jsc which yields same results as "
          "zero terminal voltage, whereas the latter results in convergence problems");
  // The default operating point 'Jsc' matches none of these values, so a QE run asks for a voltage
  // or current only after the operating point is changed.
  DeclareOperatingPointValues(qe, "OperatingPoint", 0);
}

void DeclareELPL(ParameterClass& solver) {
  ParameterClass& elpl = *solver.Lookup("ELPL");
  elpl.AddCondition("", "SolutionType", {"EL-PL"});
  elpl.Lookup("Type")
      ->SetOptions({"PL", "EL-Vterm", "EL-Jterm", "general-Vterm", "general-Jterm", "general-MPP", "general-Jsc"})
      .SetDescription(
          "what terminal condition to apply; 'PL' means open-circuit with illumination, 'EL'-types mean "
          "without illumination, 'general'-types mean user-defined illumination and terminal condition; "
          "'Vterm'-types apply a defined terminal voltage, 'Jterm'-types a defined terminal current density, "
          "'MPP' means maximum power point, 'Jsc' means Jsc condition (i.e. NOT strictly short-circuit)");
  // The shared operating-point helper does not fit here, since it ties each value to a single
  // option while here one value serves two types. 'EL-Vterm' and 'general-Vterm' both read Vterm;
  // 'PL', 'general-MPP' and 'general-Jsc' read neither Vterm nor Jterm.
  elpl.Lookup("Vterm")
      ->SetDouble("V")
      .SetBounds(0, false, 2, false, false)
      .AddCondition(".", "Type", {"EL-Vterm", "general-Vterm"})
      .SetDescription("terminal voltage");
  elpl.Lookup("Jterm")
      ->SetDouble("mA/cm2")
      .SetBounds(0, false, 200, false, false)
      .AddCondition(".", "Type", {"EL-Jterm", "general-Jterm"})
      .SetDescription("terminal current density");
}

}  // namespace

void DeclareSolverSettings(ParameterClass& generic) {
  ParameterClass& solver = *generic.Lookup("Solver");
  DeclareSolutionTypeAndOperatingPoints(solver);
  DeclareSolverModelsAndSwitches(solver);
  DeclareSkinSolver(solver);
  DeclareTransientSolver(solver);
}

void DeclareSolutionTypeAndOperatingPoints(ParameterClass& solver) {
  // No default is set, unlike for the step sizes. A text renamed here must also be renamed in the
  // group conditions, including those in DeclareQECurve, DeclareELPL and DeclareSkinSolver, or the
  // group it selects no longer matches.
  solver.Lookup("SolutionType")
      ->SetOptions({"single JV-point", "Tc light JV", "dark JV-curve", "light JV-curve", "sunsVoc-curve", "QE-curve",
                    "Rs-curve", "Rs-MPP", "EL-PL", "transient", "skin single-point", "skin QE-curve", "Resistance",
                    "RAT", "meshing only"})
      .SetDescription(
          "The solution type defines what characteristic of the device to model, i.e. what kind of output to "
          "generate");

  ParameterClass& jv = *solver.Lookup("JVCurve");
  jv.AddCondition("", "SolutionType", {"light JV-curve", "dark JV-curve"});
  jv.Lookup("VtermStepSize")->SetOptionsDefault(StepSizes(), "coarse").SetDescription(kVtermStepSizeHelp);
  // The JV range reaches slightly into reverse bias and up to 2.5 V, whereas the user points of
  // the Rs curve stay between 0 and 2 V.
  jv.Lookup("VtermUser")
      ->SetDoubleVector("V")
      .SetBounds(-0.2, false, 2.5, false, false)
      .AddCondition("", "VtermStepSize", {"user"});

  ParameterClass& sunsVoc = *solver.Lookup("SunsVocCurve");
  sunsVoc.AddCondition("", "SolutionType", {"sunsVoc-curve"});
  sunsVoc.Lookup("SunsStepSize")
      ->SetOptionsDefault(StepSizes(), "standard")
      .SetDescription("how finely to place points on the suns-Voc curve");
  sunsVoc.Lookup("SunsUser")
      ->SetDoubleVector(" ")
      .SetBounds(1e-6, false, 10, false, true)
      .AddCondition("", "SunsStepSize", {"user"});

  ParameterClass& single = *solver.Lookup("SingleJVPoint");
  single.AddCondition("", "SolutionType", {"single JV-point"});
  single.Lookup("Type")
      ->SetOptions({"Vintern", "Vterm", "Jterm", "OC", "MPP", "Jsc", "pMPP", "intrinsic"})
      .SetDescription(
          "operating point to solve; pMPP will give pFF; 'intrinsic' is only supported when using the 1D "
          "detailed solver");
  // The selector is called Type in this group and OperatingPoint in QECurve. The remaining five
  // options, such as 'OC' and 'pMPP', take no value.
  DeclareOperatingPointValues(single, "Type", -200);

  DeclareQECurve(solver);

  // Rs curve and Tc take no solution-type condition of their own: the step size keeps its
  // default with every solution type, and DeltaT carries the condition itself.
  ParameterClass& rs = *solver.Lookup("RsCurve");
  rs.Lookup("VtermStepSize")->SetOptionsDefault(StepSizes(), "coarse").SetDescription(kVtermStepSizeHelp);
  rs.Lookup("VtermUser")
      ->SetDoubleVector("V")
      .SetBounds(0, false, 2, false, false)
      .AddCondition("", "VtermStepSize", {"user"});
  // DeltaT is declared through a dotted path, so its parent is Tc and '..' leads back to Solver,
  // where SolutionType lives.
  solver.Lookup("Tc.DeltaT")
      ->SetDouble("K")
      .SetBounds(-10, false, 10, false, false)
      .AddCondition("..", "SolutionType", {"Tc light JV"});

  DeclareELPL(solver);
}

void DeclareSkinSolver(ParameterClass& solver) {
  ParameterClass& skin = *solver.Lookup("Skin");
  skin.AddCondition("", "SolutionType", {"skin single-point", "skin QE-curve"});
  skin.Lookup("Name")->SetString().SetDescription("name of SkinFeature to be solved");
  skin.Lookup("QFPsplit")
      ->SetDouble("V")
      .SetBounds(0, false, 2, false, false)
      .SetDescription("bulk-side quasi-Fermi level split");
  // Jskin is the only setting of this group with a default, zero net current; Name and QFPsplit
  // have none.
  skin.Lookup("Jskin")
      ->SetDoubleDefault(0, "mA/cm2")
      .SetBounds(-100, false, 100, false, false)
      .SetDescription("net current density through skin");
}
