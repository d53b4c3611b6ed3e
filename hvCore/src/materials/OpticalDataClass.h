#pragma once
// Reader of the program's optical-data file: refractive index, extinction and absorption
// tables of materials (/nk/<material>/<dataset>) and reference spectra (/Spectra/<name>).
// Every nkClass owns one; the recombination set-up and the illumination read make short-lived
// ones. Wavelengths are in nm at every interface, absorption coefficients in 1/cm.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "foundation/HDF5FileClass.h"
#include "foundation/MessageList.h"
#include "foundation/SplineClass.h"

class ParameterClass;

// The file wrapper of one reader. A copy holds the same path and mode but starts closed, so
// that two readers never share an open HDF5 handle; it reopens the path on demand.
class OpticalDataFile {
 public:
  HDF5FileClass file;

  OpticalDataFile() = default;
  OpticalDataFile(const OpticalDataFile& other);
  OpticalDataFile& operator=(const OpticalDataFile& other);
};

class OpticalDataClass {
 public:
  // Where n and k come from.
  static constexpr int SourceUser = 0;
  static constexpr int SourceDatabase = 1;
  static constexpr int SourceNone = 2;
  // How free-carrier absorption is given.
  static constexpr int FcaCurve = 0;
  static constexpr int FcaMaterialModel = 2;

  // File names and the environment variable of the file search.
  static constexpr const char* FullFileName = "hv_optical_data_full.h5";
  static constexpr const char* ReducedFileName = "hv_optical_data.h5";
  static constexpr const char* PathVariable = "HV_OPTICAL_DATA";

  bool nkTableLoaded = false;
  bool spectrumLoaded = false;
  bool fileLoaded = false;  // the file was searched once; later opens reopen its path
  bool defaultTableLoaded = false;     // defaultTable holds the file's group
  bool defaultSpectrumLoaded = false;  // defaultSpectrum holds the file's group
  std::string datasetName = "Green2021";
  std::string materialName = "Si";
  // Name of the settings material (its Name setting, else its group name), for messages.
  std::string settingsMaterialName;
  std::string loadedKey;
  std::string loadedSpectrumName;
  SplineClass nCurve, kCurve, alphaCurve, spectrumCurve, fcaCurve;
  double temperature = 300.0;       // K, written by the owner
  double tableTemperature = -1.0;   // K, of the table now in the curves
  OpticalDataFile data;
  std::filesystem::path filePath;   // the file found by the first search
  std::vector<double> tableGrid;    // nm, grid of the loaded table in file order
  std::string cachedSpectrumName;
  std::vector<double> cachedSpectrumGrid;
  std::vector<double> cachedSpectrumResult;
  int nkSource = SourceDatabase;
  int fcaMode = FcaMaterialModel;
  std::filesystem::path programFolder;  // with a trailing '/', or empty
  std::map<std::string, std::vector<double>> defaultTable;     // /nk/Si/Green2021
  std::map<std::string, std::vector<double>> defaultSpectrum;  // /Spectra/AM1.5g

  // Defaults as above, the program folder from GetProgramDirectory; opens nothing.
  OpticalDataClass();

  // First call: searches the file (HV_OPTICAL_DATA when set and not empty, then
  // hv_optical_data_full.h5 in the program folder, then in $XDG_DATA_HOME/Helvar3, else
  // hv_optical_data.h5 in the program folder), opens it read-only and keeps the default
  // silicon table and AM1.5g spectrum in memory. Later calls reopen the path found then.
  // What the readers of a process read of the file is kept for the process, as long as the
  // file found is the same one, unchanged (path, inode, size and modification time): the
  // selections and table reads below open the file only for what no reader read before.
  MessageList OpenOpticalDataFile();
  // The candidates in search order; the last one is used without an existence test.
  std::vector<std::filesystem::path> CandidateFiles() const;

  // Reads nkModel, nk.*, FCAModel and FCA of a material's settings group.
  MessageList SelectNkDataset(ParameterClass& material);
  MessageList SelectMaterial(const std::string& name);
  MessageList SelectDataset(const std::string& name);
  // (Re)reads the selected table when the selection or, for tables with temperature
  // coefficients, the temperature changed, and builds the n, k and alpha curves.
  MessageList ReadNkTable();

  // Curve values at the wavelengths; an empty wavelength vector is filled with the curve's
  // own grid and the values with its points. Source 1 refreshes the table first; source 2
  // leaves everything untouched.
  MessageList GetN(std::vector<double>& wavelengths, std::vector<double>& values);
  MessageList GetK(std::vector<double>& wavelengths, std::vector<double>& values);
  MessageList GetAlpha(std::vector<double>& wavelengths, std::vector<double>& values);
  // The free-carrier absorption curve (1/cm); untouched output with the material's model.
  MessageList GetFCA(std::vector<double>& wavelengths, std::vector<double>& values);

  // Spectral irradiance averaged over the bin of every grid point (the file's unit,
  // W/(cm2 nm)); an empty grid returns the spectrum's own points.
  MessageList ReadSpectrum(const std::string& name, std::vector<double>& wavelengths,
                           std::vector<double>& values);
  // Photon current density (A/cm2) in the bin of every grid point; an empty grid uses the
  // spectrum's own wavelengths. The last result is cached per name and grid.
  MessageList GetSpectrum(const std::string& name, std::vector<double>& wavelengths,
                          std::vector<double>& values);

  // Radiative recombination coefficient Crad = B*ni^2 (cm-3 s-1) at the temperature field,
  // from the absorption of the database table or of the user curves.
  MessageList ComputeRadiativeCoefficient(double& crad);

 private:
  void FindFile();
  // The first search, and the first opening of the file in the process (which then stays open
  // for the caller's reads, reading the defaults, or with allDefaults false none of them);
  // nothing when the file was opened before.
  MessageList LocateFile(bool allDefaults = true);
  MessageList OpenFoundFile(bool readDefaults);
  MessageList OpenForReading();
  void ReadDefaults();
  void LoadDefaultGroup(const std::string& path, std::map<std::string, std::vector<double>>& map, bool& loaded);
  MessageList PathInFile(const std::string& path, bool& exists);
  MessageList GroupDefault(const std::string& group, std::string& dataset);
  MessageList ReadTableVectors(const std::string& base, const std::vector<std::string>& names,
                               std::vector<std::vector<double>>& vectors);
  MessageList LoadSpectrum(const std::string& name);
  MessageList TableValues(const SplineClass& curve, std::vector<double>& wavelengths,
                          std::vector<double>& values);
  MessageList CurveValues(const SplineClass& curve, std::vector<double>& wavelengths,
                          std::vector<double>& values) const;
};

// The radiative coefficient 'from nk' of a material settings group at T (K): a short-lived
// reader selects the group's source of n and k and sums over its absorption. The recombination
// set-up of a material calls it; the out-value is set only on success.
MessageList RadiativeCoefficientFromNk(ParameterClass& material, double temperature, double& crad);

// Van Roosbroeck and Shockley 1954 detailed balance in the Boltzmann limit: the
// radiative coefficient Crad = B*ni^2 = sum over i = 1..N-2 of
// 8*pi*c * n_i^2 * alpha_i / lambda_i^4 * exp(-h*c / (lambda_i*k*T)) * (lambda_i+1 - lambda_i-1)/2,
// lambda in nm (converted to cm inside), alpha in 1/cm, T in K, result in cm-3 s-1. The grid
// must be ascending; the end points serve only as neighbours.
double RadiativeCoefficientSum(const std::vector<double>& lambdaNm, const std::vector<double>& n,
                               const std::vector<double>& alpha, double temperature);

// Photon current density per nm (A/(cm2 nm)) of a spectral irradiance I (W/(cm2 nm)) at
// lambda (nm): I * lambda / (h*c) * q.
double PhotonCurrentPerNm(double irradiance, double lambdaNm);

// Bin edges of a grid of at least two points: midpoints between neighbours, the end bins
// extended by half the neighbouring step. Returns N+1 edges.
std::vector<double> SpectrumBinEdges(const std::vector<double>& grid);
