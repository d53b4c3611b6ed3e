#include "materials/OpticalDataClass.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "foundation/LoggerClass.h"
#include "materials/ProgramDirectory.h"
#include "settings/ParameterClass.h"

namespace {

// Constants as the optical formulas use them: h*c in J cm, elementary charge in C,
// Boltzmann constant in J/K, 8*pi*c in cm/s.
constexpr double planckTimesLight = 1.9864458241717584e-23;
constexpr double elementaryCharge = 1.602176e-19;
constexpr double boltzmann = 1.38065e-23;
constexpr double eightPiC = 753460626923.591;
constexpr double fourPi = 12.56637061436;
constexpr double pi = 3.14159265359;

// Reference temperatures (K) of the two silicon tables with temperature coefficients: the
// stored Green table is referred to 298.15 K for both n and alpha; in the combined table
// alpha (Schinke) is at 295 K and n (Green) at 300 K.
constexpr double greenReference = 298.15;
constexpr double schinkeAlphaReference = 295.0;
constexpr double schinkeNReference = 300.0;

const std::string greenDataset = "Green2021";
const std::string schinkeDataset = "Schinke2015_Green2008";
const std::string defaultTablePath = "/nk/Si/Green2021";
const std::string defaultSpectrumPath = "/Spectra/AM1.5g";

bool HasTemperatureCoefficients(const std::string& dataset) {
  return dataset == greenDataset || dataset == schinkeDataset;
}

// A name from the settings may only address its own group: no separator, no "." or "..".
bool IsPlainName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

std::string NoMaterialText(const std::string& material) {
  return "no nk values for material '" + material + "' in optical data file";
}

std::string MissingDatasetText(const std::string& name, const std::string& group) {
  return "dataset '" + name + "' missing in '" + group + "' of the optical data file";
}

// Bins need two points; a falling grid would give negative bin widths and photon currents.
MessageList CheckSpectrumGrid(const std::string& name, const std::vector<double>& grid) {
  if (grid.size() < 2)
    return MessageListWithError("spectrum '" + name + "' needs a wavelength grid of at least two points");
  for (size_t i = 1; i < grid.size(); ++i)
    if (!(grid[i] > grid[i - 1]))
      return MessageListWithError("spectrum '" + name + "' needs a rising wavelength grid");
  return MessageList();
}

// The value text of a setting below the group, empty when there is none.
std::string TextSetting(ParameterClass& group, const std::string& key) {
  const ParameterClass* node = group.FindNode(key);
  return node ? node->GetStringValue() : std::string();
}

// The XY curve of a setting below the group, wavelengths converted from cm to nm.
MessageList CurveSetting(ParameterClass& group, const std::string& key, std::vector<double>& xNm,
                         std::vector<double>& y) {
  const ParameterClass* node = group.FindNode(key);
  if (node == nullptr)
    return MessageListWithError("missing setting for required parameter '" + group.fullName + "." +
                                key + "'");
  std::vector<double> x;
  MessageList messages = node->GetCurveData(x, y);
  if (messages.hasError) return messages;
  xNm.resize(x.size());
  std::transform(x.begin(), x.end(), xNm.begin(), [](double cm) { return cm * 1e7; });
  return messages;
}

MessageList ValuesFromMap(const std::map<std::string, std::vector<double>>& map,
                          const std::string& group, const std::vector<std::string>& names,
                          std::vector<std::vector<double>>& vectors) {
  MessageList messages;
  std::vector<std::vector<double>> found;
  for (const std::string& name : names) {
    const auto entry = map.find(name);
    if (entry == map.end()) {
      messages.AddError(MissingDatasetText(name, group));
      return messages;
    }
    found.push_back(entry->second);
  }
  vectors = std::move(found);
  return messages;
}

MessageList CheckEqualLengths(const std::vector<std::vector<double>>& vectors,
                              const std::string& group) {
  for (const auto& vector : vectors)
    if (vector.size() != vectors.front().size())
      return MessageListWithError("datasets of '" + group +
                                  "' in the optical data file differ in length");
  return MessageList();
}

}  // namespace

// --- File wrapper ---

OpticalDataFile::OpticalDataFile(const OpticalDataFile&) {}

OpticalDataFile& OpticalDataFile::operator=(const OpticalDataFile& other) {
  if (this != &other) file.Close();
  return *this;
}

// --- Free formulas ---

double RadiativeCoefficientSum(const std::vector<double>& lambdaNm, const std::vector<double>& n,
                               const std::vector<double>& alpha, double temperature) {
  double sum = 0.0;
  for (size_t i = 1; i + 1 < lambdaNm.size(); ++i) {
    const double lambda = lambdaNm[i] * 1e-7;
    const double width = (lambdaNm[i + 1] - lambdaNm[i - 1]) * 1e-7 / 2.0;
    sum += eightPiC * n[i] * n[i] * alpha[i] / std::pow(lambda, 4) *
           std::exp(-planckTimesLight / (lambda * boltzmann * temperature)) * width;
  }
  return sum;
}

double PhotonCurrentPerNm(double irradiance, double lambdaNm) {
  return irradiance * lambdaNm * 1e-7 / planckTimesLight * elementaryCharge;
}

std::vector<double> SpectrumBinEdges(const std::vector<double>& grid) {
  const size_t count = grid.size();
  std::vector<double> edges(count + 1);
  edges[0] = grid[0] - (grid[1] - grid[0]) / 2.0;
  for (size_t i = 1; i < count; ++i) edges[i] = (grid[i - 1] + grid[i]) / 2.0;
  edges[count] = grid[count - 1] + (grid[count - 1] - grid[count - 2]) / 2.0;
  return edges;
}

MessageList RadiativeCoefficientFromNk(ParameterClass& material, double temperature, double& crad) {
  OpticalDataClass data;
  MessageList messages = data.SelectNkDataset(material);
  if (messages.hasError) return messages;
  data.temperature = temperature;
  double value = 0.0;
  messages.Merge(data.ComputeRadiativeCoefficient(value));
  if (!messages.hasError) crad = value;
  return messages;
}

// --- The reader ---

OpticalDataClass::OpticalDataClass() : programFolder(GetProgramDirectory()) {}

std::vector<std::filesystem::path> OpticalDataClass::CandidateFiles() const {
  std::vector<std::filesystem::path> candidates;
  const char* named = std::getenv(PathVariable);
  if (named != nullptr && *named != '\0') candidates.emplace_back(named);
  candidates.push_back(programFolder / FullFileName);
  std::filesystem::path dataHome;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  if (xdg != nullptr && std::filesystem::path(xdg).is_absolute())
    dataHome = xdg;
  else if (home != nullptr && *home != '\0')
    dataHome = std::filesystem::path(home) / ".local" / "share";
  if (!dataHome.empty()) candidates.push_back(dataHome / "Helvar3" / FullFileName);
  candidates.push_back(programFolder / ReducedFileName);
  return candidates;
}

MessageList OpticalDataClass::OpenOpticalDataFile() {
  if (fileLoaded) return data.file.OpenReadOnly(filePath);
  const std::vector<std::filesystem::path> candidates = CandidateFiles();
  filePath = candidates.back();
  for (size_t i = 0; i + 1 < candidates.size(); ++i) {
    std::error_code error;
    if (std::filesystem::exists(candidates[i], error)) {
      filePath = candidates[i];
      break;
    }
  }
  MessageList messages = data.file.OpenReadOnly(filePath);
  if (messages.hasError) {
    GlobalLogger.Print("error opening optical data file:");
    GlobalLogger.Print(filePath.string());
  } else {
    // Read errors leave a map without the dataset; the table and spectrum reads report that.
    ReadDefaults();
  }
  fileLoaded = true;
  return messages;
}

void OpticalDataClass::ReadDefaults() {
  const std::pair<const std::string*, std::map<std::string, std::vector<double>>*> groups[] = {
      {&defaultTablePath, &defaultTable}, {&defaultSpectrumPath, &defaultSpectrum}};
  for (const auto& [path, map] : groups) {
    map->clear();
    if (!data.file.PathExists(*path)) continue;
    std::vector<std::string> names;
    if (data.file.GetDatasetNames(*path, names).hasError) continue;
    for (const std::string& name : names) {
      std::vector<double> values;
      if (!data.file.ReadVector(*path + "/" + name, values).hasError) (*map)[name] = values;
    }
  }
}

MessageList OpticalDataClass::SelectNkDataset(ParameterClass& material) {
  MessageList messages;
  const std::string name = TextSetting(material, "Name");
  settingsMaterialName = name.empty() ? material.name : name;
  const std::string model = TextSetting(material, "nkModel");
  if (model == "user") {
    nkSource = SourceUser;
    nkTableLoaded = false;
    std::vector<double> lambda, k, n, nLambda;
    messages.Merge(CurveSetting(material, "nk.k", lambda, k));
    if (messages.hasError) return messages;
    std::vector<double> alpha(k.size());
    for (size_t i = 0; i < k.size() && i < lambda.size(); ++i)
      alpha[i] = lambda[i] == 0.0 ? 0.0 : k[i] * fourPi / (lambda[i] * 1e-7);
    messages.Merge(kCurve.Build(lambda, k));
    if (messages.hasError) return messages;
    messages.Merge(alphaCurve.Build(lambda, alpha));
    if (messages.hasError) return messages;
    messages.Merge(CurveSetting(material, "nk.n", nLambda, n));
    if (messages.hasError) return messages;
    messages.Merge(nCurve.Build(nLambda, n));
    if (messages.hasError) return messages;
  } else if (model == "database") {
    messages.Merge(SelectMaterial(TextSetting(material, "nk.Database.MaterialName")));
    if (messages.hasError) return messages;
    const std::string dataset = TextSetting(material, "nk.Database.DatasetName");
    if (dataset != "default") messages.Merge(SelectDataset(dataset));
    if (messages.hasError) return messages;
  } else if (model == "Si-Green2021" || model == "Si-Schinke2015_Green2008") {
    messages.Merge(SelectMaterial("Si"));
    if (messages.hasError) return messages;
    messages.Merge(SelectDataset(model == "Si-Green2021" ? greenDataset : schinkeDataset));
    if (messages.hasError) return messages;
  } else {
    nkSource = SourceNone;
  }

  const std::string fcaModel = TextSetting(material, "FCAModel");
  if (fcaModel == "off") {
    fcaMode = FcaCurve;
    messages.Merge(fcaCurve.Build({0.0}, {0.0}));
  } else if (fcaModel == "user") {
    fcaMode = FcaCurve;
    std::vector<double> lambda, alpha;
    messages.Merge(CurveSetting(material, "FCA", lambda, alpha));
    if (messages.hasError) return messages;
    messages.Merge(fcaCurve.Build(lambda, alpha));
  } else {
    fcaMode = FcaMaterialModel;
  }
  return messages;
}

MessageList OpticalDataClass::SelectMaterial(const std::string& name) {
  nkSource = SourceDatabase;
  materialName = name;
  MessageList messages = OpenOpticalDataFile();
  if (messages.hasError) return messages;
  const std::string group = "/nk/" + name;
  if (!IsPlainName(name) || !data.file.PathExists(group)) {
    data.file.Close();
    messages.AddError(NoMaterialText(name));
    return messages;
  }
  std::string dataset;
  messages.Merge(data.file.ReadStringAttribute(group, "default", dataset));
  data.file.Close();
  if (messages.hasError) return messages;
  std::erase_if(dataset, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  datasetName = dataset;
  return messages;
}

MessageList OpticalDataClass::SelectDataset(const std::string& name) {
  nkSource = SourceDatabase;
  datasetName = name;
  MessageList messages = OpenOpticalDataFile();
  if (messages.hasError) return messages;
  const bool found = IsPlainName(materialName) && IsPlainName(name) &&
                     data.file.PathExists("/nk/" + materialName + "/" + name);
  data.file.Close();
  if (!found)
    messages.AddError("no nk values for dataset '" + name + "' of material '" + materialName +
                      "' in optical data file");
  return messages;
}

MessageList OpticalDataClass::ReadTableVectors(const std::string& base,
                                               const std::vector<std::string>& names,
                                               std::vector<std::vector<double>>& vectors) {
  MessageList messages;
  std::vector<std::vector<double>> read(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    messages.Merge(data.file.ReadVector(base + "/" + names[i], read[i]));
    if (messages.hasError) return messages;
  }
  vectors = std::move(read);
  return messages;
}

MessageList OpticalDataClass::ReadNkTable() {
  MessageList messages;
  if (nkSource != SourceDatabase) return messages;
  const std::string key = materialName + "/" + datasetName;
  const bool scaled = HasTemperatureCoefficients(datasetName);
  if (nkTableLoaded && key == loadedKey && (!scaled || temperature == tableTemperature))
    return messages;
  if (!IsPlainName(materialName) || !IsPlainName(datasetName))
    return MessageListWithError(NoMaterialText(materialName));

  const std::string base = "/nk/" + key;
  const bool fromDefault = materialName == "Si" && datasetName == greenDataset;
  if (!fromDefault || !fileLoaded) {
    messages.Merge(OpenOpticalDataFile());
    if (messages.hasError) return messages;
  }
  std::vector<std::vector<double>> table;
  if (scaled) {
    const std::vector<std::string> names = {"lambda", "n", "CTalpha", "CTn", "alpha"};
    if (fromDefault)
      messages.Merge(ValuesFromMap(defaultTable, base, names, table));
    else
      messages.Merge(ReadTableVectors(base, names, table));
  } else {
    messages.Merge(ReadTableVectors(base, {"lambda", "n", "k"}, table));
  }
  data.file.Close();
  if (messages.hasError) return messages;
  messages.Merge(CheckEqualLengths(table, base));
  if (messages.hasError) return messages;

  const std::vector<double>& lambda = table[0];
  std::vector<double> n = table[1];
  std::vector<double> k(lambda.size()), alpha(lambda.size());
  if (scaled) {
    const double alphaReference = datasetName == greenDataset ? greenReference : schinkeAlphaReference;
    const double nReference = datasetName == greenDataset ? greenReference : schinkeNReference;
    const std::vector<double>& ctAlpha = table[2];
    const std::vector<double>& ctN = table[3];
    for (size_t i = 0; i < lambda.size(); ++i) {
      alpha[i] = table[4][i] * std::pow(temperature / alphaReference, ctAlpha[i] * alphaReference);
      n[i] *= std::pow(temperature / nReference, ctN[i] * nReference);
      k[i] = alpha[i] * 0.25 / pi * lambda[i] * 1e-7;
    }
  } else {
    k = table[2];
    for (size_t i = 0; i < lambda.size(); ++i) alpha[i] = k[i] * fourPi / (lambda[i] * 1e-7);
  }

  SplineClass newN, newAlpha, newK;
  messages.Merge(newN.Build(lambda, n));
  if (!messages.hasError) messages.Merge(newAlpha.Build(lambda, alpha));
  if (!messages.hasError) messages.Merge(newK.Build(lambda, k));
  if (messages.hasError) return messages;
  nCurve = std::move(newN);
  alphaCurve = std::move(newAlpha);
  kCurve = std::move(newK);
  tableGrid = lambda;
  nkTableLoaded = true;
  loadedKey = key;
  tableTemperature = temperature;
  return messages;
}

MessageList OpticalDataClass::CurveValues(const SplineClass& curve, std::vector<double>& wavelengths,
                                          std::vector<double>& values) const {
  if (!curve.Built) return MessageListWithError("internal: optical constants curve is not built");
  if (wavelengths.empty()) {
    wavelengths = curve.X;
    values = curve.Y;
  } else {
    values = curve.EvaluateVector(wavelengths);
  }
  return MessageList();
}

MessageList OpticalDataClass::TableValues(const SplineClass& curve, std::vector<double>& wavelengths,
                                          std::vector<double>& values) {
  if (nkSource == SourceNone) return MessageList();
  // The curve is a member, so it holds the refreshed table after ReadNkTable.
  MessageList messages = ReadNkTable();
  if (messages.hasError) return messages;
  messages.Merge(CurveValues(curve, wavelengths, values));
  return messages;
}

MessageList OpticalDataClass::GetN(std::vector<double>& wavelengths, std::vector<double>& values) {
  return TableValues(nCurve, wavelengths, values);
}

MessageList OpticalDataClass::GetK(std::vector<double>& wavelengths, std::vector<double>& values) {
  return TableValues(kCurve, wavelengths, values);
}

MessageList OpticalDataClass::GetAlpha(std::vector<double>& wavelengths,
                                       std::vector<double>& values) {
  return TableValues(alphaCurve, wavelengths, values);
}

MessageList OpticalDataClass::GetFCA(std::vector<double>& wavelengths, std::vector<double>& values) {
  if (fcaMode == FcaMaterialModel) return MessageList();
  return CurveValues(fcaCurve, wavelengths, values);
}

MessageList OpticalDataClass::LoadSpectrum(const std::string& name) {
  MessageList messages;
  if (spectrumLoaded && name == loadedSpectrumName) return messages;
  const std::string group = "/Spectra/" + name;
  std::vector<std::vector<double>> spectrum;
  if (name == "AM1.5g" && !defaultSpectrum.empty()) {
    messages.Merge(ValuesFromMap(defaultSpectrum, group, {"lambda", "I"}, spectrum));
  } else {
    messages.Merge(OpenOpticalDataFile());
    if (messages.hasError) return messages;
    if (!IsPlainName(name) || !data.file.PathExists(group)) {
      data.file.Close();
      messages.AddError("no spectrum '" + name + "' in optical data file");
      return messages;
    }
    messages.Merge(ReadTableVectors(group, {"lambda", "I"}, spectrum));
    data.file.Close();
  }
  if (messages.hasError) return messages;
  SplineClass curve;
  messages.Merge(curve.Build(spectrum[0], spectrum[1]));
  if (messages.hasError) return messages;
  spectrumCurve = std::move(curve);
  spectrumLoaded = true;
  loadedSpectrumName = name;
  return messages;
}

MessageList OpticalDataClass::ReadSpectrum(const std::string& name, std::vector<double>& wavelengths,
                                           std::vector<double>& values) {
  MessageList messages = LoadSpectrum(name);
  if (messages.hasError) return messages;
  if (wavelengths.empty()) {
    wavelengths = spectrumCurve.X;
    values = spectrumCurve.Y;
    return messages;
  }
  messages.Merge(CheckSpectrumGrid(name, wavelengths));
  if (messages.hasError) return messages;
  const std::vector<double> edges = SpectrumBinEdges(wavelengths);
  std::vector<double> averages(wavelengths.size());
  for (size_t i = 0; i < wavelengths.size(); ++i)
    averages[i] = spectrumCurve.Integrate(edges[i], edges[i + 1]) / (edges[i + 1] - edges[i]);
  values = std::move(averages);
  return messages;
}

MessageList OpticalDataClass::GetSpectrum(const std::string& name, std::vector<double>& wavelengths,
                                          std::vector<double>& values) {
  MessageList messages;
  if (!wavelengths.empty() && name == cachedSpectrumName && wavelengths == cachedSpectrumGrid) {
    values = cachedSpectrumResult;
    return messages;
  }
  std::vector<double> lambda, irradiance;
  messages.Merge(ReadSpectrum(name, lambda, irradiance));
  if (messages.hasError) return messages;
  std::vector<double> photonCurrent(lambda.size());
  for (size_t i = 0; i < lambda.size(); ++i)
    photonCurrent[i] = PhotonCurrentPerNm(irradiance[i], lambda[i]);
  SplineClass curve;
  messages.Merge(curve.Build(lambda, photonCurrent));
  if (messages.hasError) return messages;
  if (wavelengths.empty()) wavelengths = lambda;
  messages.Merge(CheckSpectrumGrid(name, wavelengths));
  if (messages.hasError) return messages;
  const std::vector<double> edges = SpectrumBinEdges(wavelengths);
  std::vector<double> currents(wavelengths.size());
  for (size_t i = 0; i < wavelengths.size(); ++i)
    currents[i] = curve.Integrate(edges[i], edges[i + 1]);
  cachedSpectrumName = name;
  cachedSpectrumGrid = wavelengths;
  cachedSpectrumResult = currents;
  values = std::move(currents);
  return messages;
}

MessageList OpticalDataClass::ComputeRadiativeCoefficient(double& crad) {
  MessageList messages;
  std::vector<double> lambda, n, alpha;
  if (nkSource == SourceDatabase) {
    messages.Merge(ReadNkTable());
    if (messages.hasError) return messages;
    lambda = tableGrid;
    std::sort(lambda.begin(), lambda.end());
    n = nCurve.EvaluateVector(lambda);
    alpha = alphaCurve.EvaluateVector(lambda);
  } else if (nkSource == SourceUser) {
    // User curves: the sum runs over the points of the alpha curve, n interpolated there.
    lambda = alphaCurve.X;
    alpha = alphaCurve.Y;
    n = nCurve.EvaluateVector(lambda);
  } else {
    messages.AddError("radiative coefficient 'from nk' needs tabulated n and k; material '" +
                      settingsMaterialName + "' uses the Tauc-Lorentz model");
    return messages;
  }
  crad = RadiativeCoefficientSum(lambda, n, alpha, temperature);
  return messages;
}
