// The Material group of the generic catalogue (user materials, user materials with silicon
// defaults, built-in silicon) and the steps that close the catalogue's declaration.
#include <algorithm>
#include <string>
#include <vector>

#include "catalogue/GenericCatalogueParts.h"
#include "settings/SettingsRegistry.h"

namespace {

// A density of states or a mean ion concentration. Declared in cm-3; the mobility unit once
// given here refused "2.8e19 cm-3" with a unit error. Both units have factor 1.
ParameterClass& Density(ParameterClass& node, double lower, double upper) {
  // The unit comes before the bounds, so the limits passed by the callers are in cm-3. The node is
  // returned so that conditions and a description can be chained on.
  return node.SetDouble("cm-3").SetBounds(lower, false, upper, false, true);
}

// The properties every material shares, declared into a template group outside the tree.
void DeclareMaterialTemplate(ParameterClass& material) {
  material.Lookup("ElectronAffinity")->SetDouble("eV").SetBounds(0, true, 10, false, true);
  material.Lookup("RelativePermittivity")->SetDouble(" ").SetBounds(1, false, 100, false, true);
  // The two coefficients below become active with 'Cn-Cp' and stay idle at the default 'off'.
  // Silicon replaces this list with its own models, none of which is 'Cn-Cp', so the coefficients
  // it inherits stay inactive there.
  material.Lookup("AugerModel")->SetOptionsDefault({"off", "Cn-Cp"}, "off");
  for (const char* coefficient : {"AugerCp", "AugerCn"})
    material.Lookup(coefficient)
        ->SetDouble("cm6s-1")
        .SetBounds(0, false, 1e10, false, true)
        .AddCondition("", "AugerModel", {"Cn-Cp"});
  // A single option looks redundant, but it gives the mobilities something to depend on. Silicon
  // widens the list and keeps 'user-const', so the same two settings serve it without being
  // declared again.
  material.Lookup("MobilityModel")->SetOptionsDefault({"user-const"}, "user-const");
  for (const char* mobility : {"HoleMobility", "ElectronMobility"})
    material.Lookup(mobility)
        ->SetDouble("cm2V-1s-1")
        .SetBounds(1, false, 10000, false, true)
        .AddCondition("", "MobilityModel", {"user-const"});
  // Deriving ni0 needs both the densities of states and the band gap, so the default option
  // requires both models from the material. 'user-const' carries no such requirement and activates
  // ni0 instead.
  material.Lookup("ni0Model")
      ->SetOptionsDefault({"DOS-bandgap", "user-const"}, "DOS-bandgap")
      .AddMaterialRequirement({"DOSModel", "BandGapModel"}, "DOS-bandgap");
  material.Lookup("ni0")
      ->SetDouble("cm-3")
      .SetBounds(1e8, false, 1e13, false, true)
      .AddCondition("", "ni0Model", {"user-const"});
  material.Lookup("DOSModel")->SetOptionsDefault({"user-const"}, "user-const").SetMarker(1);
  Density(*material.Lookup("Nc"), 1e17, 1e21)
      .AddCondition("", "DOSModel", {"user-const"})
      .SetDescription("conduction band density of states");
  Density(*material.Lookup("Nv"), 1e17, 1e21)
      .AddCondition("", "DOSModel", {"user-const"})
      .SetDescription("valence band density of states");
  material.Lookup("BandGapModel")->SetOptionsDefault({"user-const"}, "user-const").SetMarker(1);
  material.Lookup("BandGap")
      ->SetDouble("eV")
      .SetBounds(0.5, false, 4, false, true)
      .AddCondition("", "BandGapModel", {"user-const"});
  // The requirement is tied to 'from nk' because the coefficient can be derived that way only if
  // the material has optical data. Silicon later replaces the option list, keeps 'from nk' and
  // inherits the requirement.
  material.Lookup("CradModel")
      ->SetOptionsDefault({"user-const", "from nk", "off"}, "user-const")
      .SetDescription("how to determine the radiative recombination coefficient Crad = Brad,low*ni^2")
      .AddMaterialRequirement({"nkModel"}, "from nk");
  // The unit follows from the product: a coefficient in cm3s-1 times ni squared in cm-6. For
  // example, 5e-15 cm3s-1 with ni = 1e10 cm-3 gives 5e5 cm-3s-1.
  material.Lookup("Crad")
      ->SetDouble("cm-3s-1")
      .SetBounds(0, true, 1e20, false, false)
      .AddCondition("", "CradModel", {"user-const"})
      .SetDescription("radiative recombination coefficient Crad = Brad,low*ni^2 in units of cm-3s-1");
  material.Lookup("nkModel")
      ->SetOptionsDefault({"Tauc-Lorentz", "user"}, "user")
      .SetDescription(
          "how to set n&k values for this material; either from Tauc-Lorentz model, or by user-defined "
          "wavelength-dependent tabular data");
  // The group carries the same text as the option that activates it, but the two are separate:
  // renaming the option means changing the condition as well.
  ParameterClass& taucLorentz = *material.Lookup("Tauc-Lorentz");
  taucLorentz.AddCondition("", "nkModel", {"Tauc-Lorentz"})
      .SetDescription("parameters of the Tauc-Lorentz model");
  const struct {
    const char* name;
    double upper;
  } oscillator[] = {{"A", 500}, {"E0", 200}, {"Eg", 10}, {"C", 200}};
  // The parameters share the unit and a lower bound of 0, so the table holds just the upper
  // bounds. They have no defaults, unlike eps_inf, which starts at 1.
  for (const auto& row : oscillator)
    taucLorentz.Lookup(row.name)->SetDouble("eV").SetBounds(0, false, row.upper, false, true);
  taucLorentz.Lookup("eps_inf")->SetDoubleDefault(1, " ").SetBounds(0, true, 50, false, true);
  // The nk children below nk name the material's own nkModel two levels up.
  ParameterClass& nk = *material.Lookup("nk");
  // The value 'database' is not among the template's nkModel options; silicon adds it. Naming it
  // here already lets silicon inherit the Database group with working conditions, while for plain
  // user materials the group stays inactive.
  nk.AddCondition("", "nkModel", {"user", "database"});
  ParameterClass& database = *nk.Lookup("Database");
  database.AddCondition("..", "nkModel", {"database"});
  database.Lookup("MaterialName")->SetString().SetDescription("name of material as stored in the database");
  database.Lookup("DatasetName")
      ->SetStringDefault("default")
      .SetDescription("name of dataset for this material; 'default' uses the default dataset");
  // The first range limits the wavelength, 200 to 1500 nm, and the second the index itself. The
  // path '..' is needed because nkModel is a sibling of nk, not of this curve.
  nk.Lookup("n")
      ->DeclareCurve("nm", "", 200, false, 1500, false, true, 1, false, 10, false, true)
      .AddCondition("..", "nkModel", {"user"});
  nk.Lookup("k")
      ->DeclareCurve("nm", "", 200, false, 1500, false, true, 0, true, 100000, false, false)
      .AddCondition("..", "nkModel", {"user"});
  material.Lookup("FCAModel")
      ->SetOptionsDefault({"off", "user"}, "off")
      .AddCondition("Solver.Illumination", "Enable", {});
  // Free-carrier absorption matters only under illumination, which is why FCAModel depends on that
  // switch; this curve then depends on FCAModel being 'user'.
  material.Lookup("FCA")
      ->DeclareCurve("nm", "cm-1", 200, false, 1500, false, true, 0, true, 1e6, false, true)
      .AddCondition("", "FCAModel", {"user"})
      .SetDescription("FCA absoprtion coefficient as a function of wavelength");
}

// Mobile ions, for user materials only.
void DeclareIons(ParameterClass& user) {
  // This switch is how a material is declared free of ions: the concentrations below start at 1e12
  // cm-3 and leave no room for zero, whereas a mobility of 0 means ions that are present but do
  // not move.
  user.Lookup("IonsEnable")->SetBoolDefault(false).SetDescription("whether this material has mobile ions");
  user.Lookup("AnionMobility")
      ->SetDouble("cm2V-1s-1")
      .SetBounds(0, true, 1e-7, false, false)
      .AddCondition("", "IonsEnable", {})
      .SetDescription("mobility of anions; set to 0 to define immobile anions");
  user.Lookup("CationMobility")
      ->SetDouble("cm2V-1s-1")
      .SetBounds(0, true, 1e-7, false, false)
      .AddCondition("", "IonsEnable", {})
      .SetDescription("mobility of cations; set to 0 to define immobile cations");
  Density(*user.Lookup("N0an"), 1e12, 1e19)
      .AddCondition("", "IonsEnable", {})
      .SetDescription("average concentration of anions");
  Density(*user.Lookup("N0cat"), 1e12, 1e19)
      .AddCondition("", "IonsEnable", {})
      .SetDescription("average concentration of cations");
}

// The silicon models replace the template's defaults and option lists; conditions, bounds,
// markers and material requirements stay as the template declared them.
void DeclareSilicon(ParameterClass& silicon) {
  silicon.Lookup("ElectronAffinity")->SetDoubleDefault(4.05, "eV");
  silicon.Lookup("RelativePermittivity")->SetDoubleDefault(11.68, " ");
  silicon.Lookup("AugerModel")
      ->SetOptionsDefault({"Si-Niewelt2021", "Si-Richter2012", "Si-Sinton1987", "Si-Altermatt2011"},
                          "Si-Niewelt2021");
  // This setting is new to silicon and not part of the shared template. It reaches the user
  // materials with silicon defaults through the final merge, and plain user materials do not have
  // it.
  silicon.Lookup("BGNModel")
      ->SetOptionsDefault({"Si-Schenk1998", "Si-Schenk1998_LI", "Si-Yan-Cuevas2014", "off"}, "Si-Schenk1998");
  silicon.Lookup("MobilityModel")
      ->SetOptionsDefault({"Si-Schindler2014", "Si-Klaassen1992", "user-const"}, "Si-Schindler2014");
  silicon.Lookup("DOSModel")
      ->SetOptionsDefault({"Si-Green1990", "Si-Couderc2014", "user-const"}, "Si-Couderc2014");
  silicon.Lookup("BandGapModel")->SetOptionsDefault({"Paessler2002", "user-const"}, "Paessler2002");
  // 'DOS-bandgap' is no DOSModel option, so the multiplier never becomes active and the
  // material models use their own value.
  silicon.Lookup("BandGapMultiplier")
      ->SetDoubleDefault(1, " ")
      .SetBounds(0.9, false, 1.1, false, true)
      .AddCondition("", "DOSModel", {"DOS-bandgap"})
      .SetDescription(
          "multiplier for the bandgap when calculating ni0 from DOS; can be used to match a known ni0 value; "
          "for Si, when using the Green1990 DOS model and the Paessler2002 bandgap model, this should be set "
          "to "
          "1.00494 to match ni0(300K) = 9.65e9 cm-3")
      .SetMarker(1);
  silicon.Lookup("IncompleteIonizationModel")->SetOptionsDefault({"off", "Si-Altermatt2006"}, "off");
  silicon.Lookup("CradModel")->SetOptionsDefault({"user-const", "Si-Nguyen2014", "from nk"}, "Si-Nguyen2014");
  silicon.Lookup("nkModel")->SetOptionsDefault(
      {"user", "Si-Green2021", "Si-Schinke2015_Green2008", "database"}, "Si-Green2021");
  // The dotted path reaches the nodes merged from the template, so the merge must already have
  // happened. Both defaults matter when nkModel is set to 'database'; the default 'Si-Green2021'
  // leaves the nk group inactive.
  silicon.Lookup("nk.Database.MaterialName")->SetStringDefault("Si");
  silicon.Lookup("nk.Database.DatasetName")->SetStringDefault("Green2021");
  silicon.Lookup("FCAModel")->SetOptionsDefault({"Si-BakerFinch2014", "off", "user"}, "Si-BakerFinch2014");
}

}  // namespace

// The two user groups are looked up before Material.Si and so are listed first, but they are
// filled in a different order, because one of them copies the finished silicon group.
void DeclareMaterialSettings(ParameterClass& generic) {
  ParameterClass& user = generic.Lookup("Material.User")->SetIndexed("imat");
  user.SetDescription("user-defined materials").SetNamedInstances();
  user.Lookup("Name")->SetString();
  ParameterClass& userSilicon = generic.Lookup("Material.User-Si")->SetIndexed("imat");
  userSilicon.SetNamedInstances().SetDescription(
      "user-defined material with defaults to 'Si' properties; useful e.g. to define a poly-Si material with "
      "Si absorption (FCA) models, but different mobilities");
  userSilicon.Lookup("Name")->SetString();

  // The template is a local object outside the tree and ends with this function, so the groups
  // have to own the nodes they take from it.
  ParameterClass material;
  DeclareMaterialTemplate(material);
  user.MergeChildren(material);
  // The ion settings go into the user group rather than into the template, which keeps them out of
  // both silicon groups.
  DeclareIons(user);
  ParameterClass& silicon = *generic.Lookup("Material.Si");
  // The merge has to come first, since DeclareSilicon changes inherited nodes and relies on their
  // conditions and bounds being present.
  silicon.MergeChildren(material);
  DeclareSilicon(silicon);
  // This merge comes after DeclareSilicon so that it copies the silicon defaults. Moved ahead of
  // it, the group would start with the template's values, for instance AugerModel 'off' instead of
  // 'Si-Niewelt2021'.
  userSilicon.MergeChildren(silicon);
}

void FinishGenericCatalogue(ParameterClass& global, ParameterClass& generic) {
  std::vector<std::string>& builtIn = SettingsRegistry::builtInMaterialNames;
  // The list belongs to the registry and outlives a single declaration, so the search keeps a
  // second declaration from adding 'Si' twice.
  if (std::find(builtIn.begin(), builtIn.end(), "Si") == builtIn.end()) builtIn.emplace_back("Si");
  global.Finalize();
  generic.Finalize();
  generic.syntaxName = "generic";
  // The counter stands one past the last id given out. If it reads 1200 here, the threshold
  // becomes 1199 and the next node, 1200, lies above it. Reading it after both Finalize calls
  // makes everything created so far count as declared.
  SettingsRegistry::declaredThreshold = SettingsRegistry::nodeCounter - 1;
}
