// The import of a SunSolve export into the optical solver: its checks against the device and
// the illumination settings, the choice between its Text-Z data and its generation profile,
// and the absorption of the films and collecting layers on each side of the absorber.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "device/TextClass.h"
#include "foundation/NumericHelpers.h"
#include "optics/OSolverClass.h"

namespace {

using nlohmann::json;

// A document that does not hold what the import reads; it becomes the catch-all error.
struct UnreadableDocument {};

// Checks for an object before the lookup, so an array or null value ends as UnreadableDocument.
// The returned reference points into the document, which must outlive it.
const json& Member(const json& object, const char* key) {
  if (!object.is_object()) throw UnreadableDocument{};
  const auto found = object.find(key);
  if (found == object.end()) throw UnreadableDocument{};
  return *found;
}

// Accepts integers and floating-point values alike; a null or a number written as a string throws.
double Number(const json& object, const char* key) {
  const json& value = Member(object, key);
  if (!value.is_number()) throw UnreadableDocument{};
  return value.get<double>();
}

// A number that is only compared: a missing key is NaN, never above 0 and unequal to all.
double ComparedNumber(const json& object, const char* key) {
  if (!object.is_object()) throw UnreadableDocument{};
  const auto found = object.find(key);
  // With NaN a missing Jgen reads as no generation, while a missing zenith or azimuth reads as
  // oblique light.
  if (found == object.end()) return std::numeric_limits<double>::quiet_NaN();
  if (!found->is_number()) throw UnreadableDocument{};
  return found->get<double>();
}

// Takes only true or false; a 0 or 1 in the document throws.
bool Boolean(const json& object, const char* key) {
  const json& value = Member(object, key);
  if (!value.is_boolean()) throw UnreadableDocument{};
  return value.get<bool>();
}

// Returns the string inside the document without a copy, so the reference lasts only as long as
// the document does.
const std::string& Text(const json& object, const char* key) {
  const json& value = Member(object, key);
  if (!value.is_string()) throw UnreadableDocument{};
  return value.get_ref<const std::string&>();
}

// For arrays the import can't do without. AddExternalAbsorptance calls the reader directly
// instead, because there an unreadable array only skips the record.
std::vector<double> Numbers(const json& object, const char* key) {
  std::vector<double> values;
  if (!ReadSunSolveNumbers(object, key, values)) throw UnreadableDocument{};
  return values;
}

// A side that is missing and one that is null both count as absent. D must be an object, which
// ImportSunSolve establishes by reading its Boolean keys first.
bool Present(const json& D, const char* side) {
  const auto found = D.find(side);
  return found != D.end() && !found->is_null();
}

// The leading integer of an ID ('12a.1' is 12): leading blanks and a sign, then digits.
bool LeadingInteger(const std::string& id, long& value) {
  size_t i = 0;
  while (i < id.size() && (id[i] == ' ' || id[i] == '\t')) ++i;
  bool negative = false;
  // The sign is consumed here, so a digit must follow it directly; '- 3' is refused.
  if (i < id.size() && (id[i] == '+' || id[i] == '-')) negative = id[i++] == '-';
  if (i >= id.size() || id[i] < '0' || id[i] > '9') return false;
  long v = 0;
  // Stopping once v reaches 100000000 keeps the result at or below 999999999, which fits a 32-bit
  // long. Text after the digits is ignored.
  for (; i < id.size() && id[i] >= '0' && id[i] <= '9' && v < 100000000; ++i) v = 10 * v + (id[i] - '0');
  value = negative ? -v : v;
  return true;
}

// Position number of an ID that starts with a digit.
bool PositionNumber(const std::string& id, long& value) {
  // Stricter than LeadingInteger: ' 3' and '-3' have no position here, although LeadingInteger
  // reads both.
  return !id.empty() && id[0] >= '0' && id[0] <= '9' && LeadingInteger(id, value);
}

// One side's lists for the Text import.
struct SideLists {
  // Summed over the films and slabs of the side, one value per entry of 'wl'.
  std::vector<double> externalAbsorptance;
  // These two lists, the efficiencies and the flags run in parallel: index i is the same
  // collecting layer in all four, so they must be extended together.
  std::vector<std::vector<double>> absorptances, nonFCA;
  std::vector<double> efficiencies;
  std::vector<int32_t> flags;
  size_t wavelengths = 0;
  bool broken = false;  // an Atotal of another length left the external absorptance empty
};

// Adds the absorbing films and slabs in front of (front) or behind (rear) the absorber.
void AddExternalAbsorptance(const json& records, bool front, long absorber, SideLists& lists) {
  // A record without a usable position, with no positive Jtotal or with an unreadable Atotal is
  // passed over silently; only a missing or non-text shortName or ID throws.
  for (const json& record : records) {
    const std::string& name = Text(record, "shortName");
    std::string id;
    bool slab = false;
    // Film is tested first, so a name holding both words is read as a film. A name with neither
    // leaves the ID empty, and PositionNumber then drops the record.
    if (name.find("Film") != std::string::npos) {
      id = Text(record, "filmID");
    } else if (name.find("Slab") != std::string::npos) {
      id = Text(record, "slabID");
      slab = true;
    }
    long position = 0;
    if (!PositionNumber(id, position)) continue;
    // With the absorber at 3, film 3 and everything below 3 count for the front, slab 3 is the
    // absorber itself and counts for neither side, and the rear begins at 4.
    const bool counts = front ? position <= absorber && !(slab && position == absorber) : position > absorber;
    if (!counts) continue;
    const auto jtotal = record.find("Jtotal");
    if (jtotal == record.end() || !jtotal->is_number() || !(jtotal->get<double>() > 0.0)) continue;
    std::vector<double> A;
    if (!ReadSunSolveNumbers(record, "Atotal", A)) continue;
    if (lists.broken) continue;
    // The sum is only meaningful when each array shares the side's wavelength grid. One mismatch
    // empties it for good, since broken makes later records skip the addition.
    if (A.size() != lists.externalAbsorptance.size()) {
      lists.externalAbsorptance.clear();
      lists.broken = true;
      continue;
    }
    for (size_t k = 0; k < A.size(); ++k) lists.externalAbsorptance[k] += A[k];
  }
}

// The Text-Z path: each side's Text from its external transmission, the films before the bulk
// and its collecting layers, and its Z.
MessageList ImportTextZ(OSolverClass& solver, ParameterClass& sunSolve, const json& document, double version) {
  // Works in three passes: size the lists of each side with Text-Z data, fill them if collecting
  // layers are defined, then hand them to the side's Text and Z objects. The caller must have
  // filled the import record and checked that 'data' is a non-empty array.
  MessageList messages;
  const SunSolveImportRecord& record = solver.sunSolveImport;
  IllumClass& FrontIllumination = solver.FrontIllumination;
  IllumClass& RearIllumination = solver.RearIllumination;
  const json& D = document.at("data").front();
  SideLists front, rear;
  for (auto [has, key, lists] : {std::tuple{record.frontHasTextZ, "front", &front}, std::tuple{record.rearHasTextZ, "rear", &rear}})
    if (has) {
      lists->wavelengths = Numbers(Member(D, key), "wl").size();
      // The zeros are what the Text object receives when no collecting layers are defined, because
      // the films are summed only inside the branch below.
      lists->externalAbsorptance.assign(lists->wavelengths, 0.0);
    }

  ParameterClass& layers = *sunSolve.Lookup("CollectingLayer");
  const int32_t count = std::max(layers.elementCount, 0);
  if (count > 0) {
    // The import as a whole accepts older files, so a version 1.5 file works without collecting
    // layers and stops here with them.
    if (version < 2.0)
      return MessageListWithError(
          "the SunSolve filed is too old and not supporting the definition of collecting layers; redo the simulations "
          "with the current SunSolve version");
    // One side's records are enough to find the absorber; the number found there then divides
    // front from rear for both sides.
    const json& walked = Member(Member(D, record.frontHasTextZ ? "front" : "rear"), "AllRATData");
    if (!walked.is_array()) throw UnreadableDocument{};
    bool absorberFound = false;
    long absorber = 0;
    for (const json& entry : walked) {
      // The loop doesn't stop at a match, so with several matching records the last one sets the
      // number.
      if (Text(entry, "locationName") != "Central absorber in solar cell") continue;
      if (!LeadingInteger(Text(entry, "slabID"), absorber)) throw UnreadableDocument{};
      absorberFound = true;
    }
    if (!absorberFound)
      return MessageListWithError(
          "SunSolve import: no layer with locationName 'Central absorber in solar cell' found, so collecting layers "
          "can not be assigned to a side");
    // Has to follow the absorber search, because AddExternalAbsorptance decides by that number
    // which records belong to a side.
    for (auto [has, key, lists] : {std::tuple{record.frontHasTextZ, "front", &front}, std::tuple{record.rearHasTextZ, "rear", &rear}}) {
      if (!has) continue;
      const json& records = Member(Member(D, key), "AllRATData");
      if (!records.is_array()) throw UnreadableDocument{};
      AddExternalAbsorptance(records, lists == &front, absorber, *lists);
    }

    for (int32_t i = 0; i < count; ++i) {
      ParameterClass& layer = *layers.GetElement(i);
      const std::string idType = layer.Lookup("IDType")->GetStringValue();
      const std::string id = layer.Lookup("ID")->GetStringValue();
      // Any value other than SubCell gives 0.
      const int32_t flag = layer.Lookup("Cell")->GetStringValue() == "SubCell" ? 1 : 0;
      const double eta = layer.Lookup("EtaColl")->doubleValue;
      // Must equal the record's shortName exactly, since it is the search key below: type 'slab'
      // with ID '2' looks for 'Slab 2'. Any type other than interface or slab is treated as a
      // film.
      const std::string display = (idType == "interface" ? "Interface " : idType == "slab" ? "Slab " : "Film ") + id;
      long number = 0;
      if (!PositionNumber(id, number)) throw UnreadableDocument{};
      // Same division as for the external absorptance: with the absorber at 3, ID '3.1' belongs to
      // the front and ID '4' to the rear.
      const bool onRear = number > absorber;
      if (!(onRear ? record.rearHasTextZ : record.frontHasTextZ))
        return MessageListWithError(
            "when importing a SunSolve file and defining collecting layers, all collecting layers must be at the "
            "illuminated side; any collection in a layer from light of the opposite side is currently neglected in "
            "Helvar3");
      // Only a warning: the layer is still looked up and added to its side's lists.
      if (!(onRear ? RearIllumination.enabled : FrontIllumination.enabled))
        messages.AddWarning(
            "when importing a SunSolve file and defining collecting layers, currently only absorption in these layer "
            "from the same-side illumination is considered; i.e. film " +
            id + " does not contribute to current with these settings");
      SideLists& lists = onRear ? rear : front;
      const json& records = Member(Member(D, onRear ? "rear" : "front"), "AllRATData");
      if (!records.is_array()) throw UnreadableDocument{};
      bool found = false;
      // Runs through all records, so each one with this name adds its own entry with the same
      // efficiency and flag.
      for (const json& entry : records) {
        if (Text(entry, "shortName") != display) continue;
        // Set before the absorption test, so a layer that exists but absorbs nothing gives the
        // warning and not the error for a missing layer.
        found = true;
        if (!(Number(entry, "Jtotal") > 0.0)) {
          messages.AddWarning("you defined layer " + id +
                              " of the SunSolve file to collect current, but this layer does have zero absorption in "
                              "the SunSolve simulation");
          continue;
        }
        lists.absorptances.push_back(Numbers(entry, "Atotal"));
        lists.efficiencies.push_back(eta);
        lists.flags.push_back(flag);
        // When JnonFCA is missing or not positive, the total absorptance stands in, which keeps
        // nonFCA as long as the other lists.
        if (ComparedNumber(entry, "JnonFCA") > 0.0) {
          std::vector<double> nonFCA = Numbers(entry, "AnonFCA");
          if (nonFCA.size() != lists.wavelengths)
            return MessageListWithError("SunSolve import: array 'AnonFCA' of '" + display + "' has " +
                                        std::to_string(nonFCA.size()) + " values, but 'wl' has " +
                                        std::to_string(lists.wavelengths) + "; export the file again from SunSolve");
          lists.nonFCA.push_back(std::move(nonFCA));
        } else {
          lists.nonFCA.push_back(lists.absorptances.back());
        }
      }
      if (!found)
        return MessageListWithError("when trying to import SunSolve file: " + idType + " " + id +
                                    " does not exist in the SunSolve file");
    }
  }

  for (auto [has, key, lists, text, z] :
       {std::tuple{record.frontHasTextZ, "front", &front, &solver.FrontText, &solver.FrontZ},
        std::tuple{record.rearHasTextZ, "rear", &rear, &solver.RearText, &solver.RearZ}}) {
    // A side without Text-Z data keeps its Text and Z objects untouched by this import.
    if (!has) continue;
    const json& S = Member(D, key);
    messages.Merge(text->SetFromSunSolve(S, lists->externalAbsorptance, lists->absorptances, lists->nonFCA,
                                         lists->efficiencies, lists->flags));
    // Stops at the first error, so a failure on the front leaves the rear side unset.
    if (messages.hasError) return messages;
    messages.Merge(z->SetFromSunSolve(S, record));
    if (messages.hasError) return messages;
  }
  return messages;
}

}  // namespace

// Fills the import record from the document, settles whether Text-Z data or the generation profile
// is used, and then runs that one import. The device thickness, temperature and both illumination
// settings must be set beforehand, as the choice depends on them. Failures come back as messages;
// importActive stays true even then.
MessageList OSolverClass::ImportSunSolve(ParameterClass& sunSolve) {
  MessageList messages;
  SunSolveImportRecord& record = sunSolveImport;
  record.importActive = true;
  try {
    const json& document = sunSolve.Lookup("File")->jsonDocument;
    const double version = Number(document, "version");
    // Versions from 0.5 up to but not including 3.0 pass; ImportTextZ asks for at least 2.0 when
    // there are collecting layers.
    if (version < 0.5) return MessageListWithError("trying to load an old SunSolve file which is not supported by Helvar3 anymore");
    if (!(version < 3.0))
      return MessageListWithError(
          "you are trying to import a SunSolve file which is too new for this Helvar3 version; please install the "
          "latest Helvar3 version");
    const json& data = Member(document, "data");
    if (!data.is_array() || data.empty()) throw UnreadableDocument{};
    const json& D = data.front();

    // These three flags are required keys, so a document lacking one is unreadable whichever input
    // type is chosen.
    record.frontHasTextZ = Boolean(D, "isZDataEnabled_Front");
    record.rearHasTextZ = Boolean(D, "isZDataEnabled_Rear");
    record.hasGenerationProfile = Boolean(D, "isGenerationProfilesEnabled");
    record.metalPresent = false;
    const bool frontPresent = Present(D, "front"), rearPresent = Present(D, "rear");
    // Jgen is looked at only when metal is enabled. Metal on a side that generates nothing does
    // not count.
    for (auto [present, key] : {std::pair{frontPresent, "front"}, std::pair{rearPresent, "rear"}})
      if (present && Boolean(Member(D, key), "isMetalEnabled") && ComparedNumber(Member(D, key), "Jgen") > 0.0) record.metalPresent = true;
    if (!record.frontHasTextZ && !record.rearHasTextZ && !record.hasGenerationProfile)
      return MessageListWithError("SunSolve file does neither contain a generation profile nor Text-Z data");

    record.temperature = Number(D, "temperature");
    record.absorberThickness = Number(D, "Wcell");
    record.illuminationIntensity = 0.0;
    // The intensities of both sides add up: AM1.5G with scaling 1 on the front and 0.2 on the rear
    // gives 0.1 + 0.02 = 0.12 W/cm2. A side with neither spectrum adds nothing.
    for (auto [present, key, index] : {std::tuple{frontPresent, "front", 0}, std::tuple{rearPresent, "rear", 1}}) {
      if (!present) continue;
      record.illuminatedSide = index;
      const json& S = Member(D, key);
      const double scaling = Number(S, "scalingFactor");
      if (Boolean(S, "usedAM15G"))
        record.illuminationIntensity += 0.1 * scaling;
      else if (Boolean(S, "usedAM0"))
        record.illuminationIntensity += 0.1367 * scaling;
    }

    const std::string inputType = sunSolve.Lookup("InputType")->GetStringValue();
    const std::string solutionType = sunSolve.rootNode->Lookup("Solver.SolutionType")->GetStringValue();
    const bool qeCurve = solutionType == "QE-curve";
    // A relative tolerance of half a percent: for a device of 0.018 cm, 0.01805 cm in the file
    // (0.28 %) passes as equal and 0.0181 cm (0.56 %) does not.
    const bool thicknessDiffers = std::abs(record.absorberThickness - thickness) / thickness > 0.005;
    // Compared exactly, without a tolerance: 298 K against 298.15 K counts as different.
    const bool temperatureDiffers = record.temperature != temperature;
    const bool frontLit = FrontIllumination.enabled, rearLit = RearIllumination.enabled;
    // Automatic choice: Text-Z data is preferred, and the profile is taken only if one of the
    // tests below rules Text-Z out.
    if (inputType == "auto") {
      record.useGenerationProfile = false;
      std::string reason;
      // Each call replaces the reason, so when several tests hold, the message names the last one.
      auto use = [&](const char* text) {
        record.useGenerationProfile = true;
        reason = text;
      };
      // Tested in order and stopping at the first that holds, so a key is read only when needed.
      auto oblique = [&](const json& S, double normalZenith) {
        return ComparedNumber(S, "zenith") != normalZenith || ComparedNumber(S, "azimuth") != 0.0 ||
               Boolean(S, "isIsotropic");
      };
      if (!record.frontHasTextZ && !record.rearHasTextZ) use("no Text-Z data in SunSolve file");
      // Only a side that is both in the file and enabled in the settings is tested; normal
      // incidence is a zenith of 0 for the front and 180 for the rear.
      if (frontPresent && frontLit && oblique(Member(D, "front"), 0.0))
        use("either non-normal incidence or isotropic front light source was set in SunSolve");
      if (rearPresent && rearLit && oblique(Member(D, "rear"), 180.0))
        use("either non-normal incidence or isotropic rear light source was set in SunSolve");
      if (frontLit && !record.frontHasTextZ) use("no front illumination was set in SunSolve but enabled in Helvar3");
      if (rearLit && !record.rearHasTextZ) use("no rear illumination was set in SunSolve but enabled in Helvar3");
      // The profile is a fallback with its own limits: each check below ends the import when
      // neither kind of data fits the simulation.
      if (record.useGenerationProfile) {
        if (!record.hasGenerationProfile)
          return MessageListWithError("SunSolve import: Text-Z data can not be used as " + reason +
                                      ", but no generation profile is available in SunSolve file");
        const std::string start = "Text-Z data can not be used as " + reason;
        if (qeCurve) return MessageListWithError(start + ", but is required when simulating a QE-curve");
        if (thicknessDiffers)
          return MessageListWithError(start + ", but is required if the absorber thickness in SunSolve and Helvar3 are different");
        if (temperatureDiffers)
          return MessageListWithError(start + ", but is required if the temperature in SunSolve and Helvar3 are different");
        // Fails only if both sides generate; a profile from the rear alone is accepted in this
        // mode.
        if (frontPresent && rearPresent && ComparedNumber(Member(D, "front"), "Jgen") > 0.0 && ComparedNumber(Member(D, "rear"), "Jgen") > 0.0)
          return MessageListWithError(start + ", but a SunSolve generation profile is not supported yet for bifacial illumination");
        messages.AddWarning("SunSolve import: using generation profile of SunSolve file because " + reason +
                            ", meaning that Helvar3 illumination settings are ignored");
      }
    } else if (inputType == "Text-Z") {
      // An explicit request skips the incidence tests of the automatic mode; only the presence of
      // the data is checked, first at all and then for each enabled side.
      record.useGenerationProfile = false;
      const std::string start = "Optical.SunSolve.InputType = 'Text-Z' is set but the SunSolve file does not contain Text-Z data";
      if (!record.frontHasTextZ && !record.rearHasTextZ) return MessageListWithError(start);
      if (frontLit && !record.frontHasTextZ) return MessageListWithError(start + " for front side illumination");
      if (rearLit && !record.rearHasTextZ) return MessageListWithError(start + " for rear side illumination");
    } else {
      // Any input type other than 'auto' and 'Text-Z' ends up here.
      record.useGenerationProfile = true;
      const std::string start = "Optical.SunSolve.InputType = 'generation-profile' ";
      if (!record.hasGenerationProfile)
        return MessageListWithError(start + "is set but the SunSolve file does not contain generation profiles");
      if (qeCurve) return MessageListWithError(start + "can not be used when simulating a QE-curve");
      if (thicknessDiffers)
        return MessageListWithError(start +
                                    "can only be used if the absorber thickness in SunSolve and Helvar3 are the same; use "
                                    "Text-Z input type instead");
      if (temperatureDiffers)
        return MessageListWithError(start +
                                    "can only be used if the temperature in SunSolve and Helvar3 are the same; use Text-Z "
                                    "input type instead");
      // Stricter than the automatic mode: any generation from the rear is refused, even without
      // front light.
      if (rearPresent && ComparedNumber(Member(D, "rear"), "Jgen") > 0.0)
        return MessageListWithError(start +
                                    "can currently not be used if rear-side (or bifacial) illumination was set in SunSolve");
    }

    if (record.useGenerationProfile) {
      DefinedGeneration.W = thickness;
      messages.Merge(DefinedGeneration.SetFromSunSolve(document, record));
      if (messages.hasError) return messages;
      // Reached only after a successful import, so a failed one leaves the Text-Z flag and the
      // model type as they were.
      textZNeeded = false;
      generationModelType = "defined-generation";
      return messages;
    }
    // Set before the import runs, so both keep these values even if it fails.
    textZNeeded = true;
    generationModelType = "Text-Z";
    messages.Merge(ImportTextZ(*this, sunSolve, document, version));
  } catch (const UnreadableDocument&) {
    messages.AddError(SunSolveImportProblem());
  } catch (const std::exception&) {
    messages.AddError(SunSolveImportProblem());
  }
  return messages;
}

