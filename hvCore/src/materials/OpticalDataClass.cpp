/*
 * Finds the optical-data file, selects a material's n and k from it or from the settings, and
 * turns tables and spectra into interpolation curves, photon currents and a radiative coefficient.
 * Selecting stores names and checks that they exist; the table itself is read when a getter or the
 * radiative sum first needs it, through ReadNkTable. Queries of the file pass through a
 * process-wide memory guarded by one mutex, and the file is opened only when that memory has no
 * answer. A reader therefore locates the file first, then queries, then closes its handle. Results
 * are built in locals and moved into the members together, so a failed table or spectrum read
 * keeps the earlier curves.
 */
#include "materials/OpticalDataClass.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <utility>

#include <sys/stat.h>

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

// The first two names double as nkModel choices and as group names below /nk/Si. The default table
// path has to end in greenDataset, because ReadNkTable serves that dataset from the default map.
const std::string greenDataset = "Green2021";
const std::string schinkeDataset = "Schinke2015_Green2008";
const std::string defaultTablePath = "/nk/Si/Green2021";
const std::string defaultSpectrumPath = "/Spectra/AM1.5g";

// These datasets hold the columns CTalpha, CTn and alpha, while the others are read as lambda, n
// and k. A name added here also needs its reference temperatures in ReadNkTable, which treats
// whatever is not Green as Schinke.
bool HasTemperatureCoefficients(const std::string& dataset) {
  return dataset == greenDataset || dataset == schinkeDataset;
}

// A name from the settings may only address its own group: no separator, no "." or "..".
bool IsPlainName(const std::string& name) {
  // The empty name is refused too, since "/nk/" followed by nothing would address the parent
  // group.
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
  // The negated comparison also refuses NaN, which compares false with everything. Equal
  // neighbours are refused because 300, 300 would give a first bin of width zero, by which
  // ReadSpectrum would divide.
  for (size_t i = 1; i < grid.size(); ++i)
    if (!(grid[i] > grid[i - 1]))
      return MessageListWithError("spectrum '" + name + "' needs a rising wavelength grid");
  return MessageList();
}

// The value text of a setting below the group, empty when there is none.
std::string TextSetting(ParameterClass& group, const std::string& key) {
  const ParameterClass* node = group.FindNode(key);
  // Callers cannot tell an absent setting from an empty one; both end in the last branch of a
  // model choice.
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
  // One cm is 1e7 nm, so 5.5e-5 cm becomes 550 nm.
  std::transform(x.begin(), x.end(), xNm.begin(), [](double cm) { return cm * 1e7; });
  return messages;
}

// Copies the named datasets in the order of the names, so callers can address them by position.
// The output is replaced only when the last name was found; before that an error leaves it as it
// was.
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
  // front() is evaluated only inside the loop, so an empty list passes without touching a first
  // element.
  for (const auto& vector : vectors)
    if (vector.size() != vectors.front().size())
      return MessageListWithError("datasets of '" + group +
                                  "' in the optical data file differ in length");
  return MessageList();
}

// A file as it is now: device, inode, size and modification time; invalid when it cannot be
// examined (then nothing of it is taken from memory).
struct FileIdentity {
  bool valid = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  time_t seconds = 0;
  long nanoseconds = 0;
  // Compares the valid flag as well, so a default-made identity differs from that of any file that
  // could be examined.
  bool operator==(const FileIdentity&) const = default;
};

FileIdentity IdentityOf(const std::filesystem::path& path) {
  FileIdentity identity;
  struct stat status {};
  // stat follows symbolic links, so the identity is that of the target, and redirecting a link
  // counts as a change. Directories and devices stay invalid.
  if (path.empty() || ::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return identity;
  identity.valid = true;
  identity.device = status.st_dev;
  identity.inode = status.st_ino;
  identity.size = status.st_size;
  identity.seconds = status.st_mtim.tv_sec;
  identity.nanoseconds = status.st_mtim.tv_nsec;
  return identity;
}

// What the readers of this process have read of the optical-data file: the default groups,
// which groups and datasets exist, the groups' default datasets and the vectors read. Every
// material, the illumination and the recombination set-up make readers of their own, and each
// run makes them anew; through this memory they open the file only for what no reader has read
// before. It holds one file, known by its path and identity: a reader that finds another path
// (another HV_OPTICAL_DATA, say), or the file changed since, starts it afresh, so a later run of
// the desktop program or of a benchmark reads the file it names as it is. Only successful reads
// are kept, so that a failing one fails again with the same messages.
class OpticalFileMemory {
 public:
  using Group = std::map<std::string, std::vector<double>>;

  // The local static is made on first use, which the language guarantees to happen once even when
  // several threads arrive together.
  static OpticalFileMemory& Instance() {
    static OpticalFileMemory memory;
    return memory;
  }

  // Not recursive. Remembered holds it while its open and read callbacks run, so a callback that
  // called Remembered or LocateFile would block on itself.
  std::mutex mutex;

  struct Contents {
    bool opened = false;                          // a reader opened the file
    std::map<std::string, Group> groups;          // default groups, read whole
    // A false answer is kept too, so asking again for an absent group does not open the file.
    std::map<std::string, bool> paths;            // whether a group or dataset exists
    std::map<std::string, std::string> defaults;  // a group's 'default' attribute
    std::map<std::string, std::vector<double>> vectors;
  };

  // With the mutex held: the contents read of the file at the path as it is now, emptied when
  // they belonged to another file or to an older state of it; null when the file cannot be
  // examined.
  Contents* For(const std::filesystem::path& path) {
    const FileIdentity identity = IdentityOf(path);
    if (!identity.valid) return nullptr;
    // On the first call the stored identity is invalid and so differs, which starts the contents
    // afresh. Fresh contents have opened false, which makes the next new reader open the file in
    // LocateFile. The returned pointer leads to the single shared object and must not be used
    // after the mutex is released.
    if (path != path_ || !(identity == identity_)) {
      contents_ = Contents{};
      path_ = path;
      identity_ = identity;
    }
    return &contents_;
  }

 private:
  std::filesystem::path path_;
  FileIdentity identity_;
  Contents contents_;
};

// A query of the file answered from what the process read of it, else read (after open) and,
// when the read succeeds, kept.
template <typename Value, typename Open, typename Read>
MessageList Remembered(const std::filesystem::path& file,
                       std::map<std::string, Value> OpticalFileMemory::Contents::*table, const std::string& key,
                       Value& value, Open open, Read read) {
  // The member pointer picks the table of Contents to search, so one routine serves groups, paths,
  // defaults and vectors. The lock spans lookup, opening and reading; a second reader asking for
  // the same key waits and then finds it kept.
  OpticalFileMemory& memory = OpticalFileMemory::Instance();
  const std::lock_guard<std::mutex> lock(memory.mutex);
  OpticalFileMemory::Contents* contents = memory.For(file);
  // When the file cannot be examined, contents is null: the query still goes to open and read, but
  // nothing is looked up or kept.
  if (contents != nullptr) {
    const auto kept = (contents->*table).find(key);
    if (kept != (contents->*table).end()) {
      value = kept->second;
      return MessageList();
    }
  }
  MessageList messages = open();
  if (messages.hasError) return messages;
  // The read writes straight into the caller's value, so after an error the value holds whatever
  // the read left there. Callers must look at the messages before using it.
  messages.Merge(read(value));
  if (!messages.hasError && contents != nullptr) (contents->*table)[key] = value;
  return messages;
}

}  // namespace

// --- File wrapper ---

OpticalDataFile::OpticalDataFile(const OpticalDataFile&) {}

// Closes the handle held so far instead of taking over the other's. The reader around it copies
// filePath, and OpenForReading would otherwise find a file still open that need not be the one the
// new path names.
OpticalDataFile& OpticalDataFile::operator=(const OpticalDataFile& other) {
  if (this != &other) file.Close();
  return *this;
}

// --- Free formulas ---

double RadiativeCoefficientSum(const std::vector<double>& lambdaNm, const std::vector<double>& n,
                               const std::vector<double>& alpha, double temperature) {
  double sum = 0.0;
  // Writing i + 1 < size keeps the unsigned arithmetic from wrapping on an empty grid. With fewer
  // than three points there is no inner point and the sum is 0.
  for (size_t i = 1; i + 1 < lambdaNm.size(); ++i) {
    const double lambda = lambdaNm[i] * 1e-7;
    // Half the distance between the two neighbours: around 1010 in 1000, 1010, 1030 nm the width
    // is 15 nm, or 1.5e-6 cm.
    const double width = (lambdaNm[i + 1] - lambdaNm[i - 1]) * 1e-7 / 2.0;
    // The exponent is photon energy over thermal energy: at 1000 nm and 300 K it is about -47.96,
    // at 1200 nm about -39.97. The long-wavelength tail thus weighs heavily even where alpha is
    // small.
    sum += eightPiC * n[i] * n[i] * alpha[i] / std::pow(lambda, 4) *
           std::exp(-planckTimesLight / (lambda * boltzmann * temperature)) * width;
  }
  return sum;
}

double PhotonCurrentPerNm(double irradiance, double lambdaNm) {
  // The factor 1e-7 brings nm to cm, to match h*c in J cm. At 1000 nm one watt gives about 0.807
  // A, so 1e-4 W/(cm2 nm) becomes about 8.07e-5 A/(cm2 nm).
  return irradiance * lambdaNm * 1e-7 / planckTimesLight * elementaryCharge;
}

std::vector<double> SpectrumBinEdges(const std::vector<double>& grid) {
  const size_t count = grid.size();
  std::vector<double> edges(count + 1);
  // The grid 300, 310, 330 gives the edges 295, 305, 320, 340. Both end formulas read a neighbour,
  // so the grid must have passed CheckSpectrumGrid or otherwise hold two points.
  edges[0] = grid[0] - (grid[1] - grid[0]) / 2.0;
  for (size_t i = 1; i < count; ++i) edges[i] = (grid[i - 1] + grid[i]) / 2.0;
  edges[count] = grid[count - 1] + (grid[count - 1] - grid[count - 2]) / 2.0;
  return edges;
}

MessageList RadiativeCoefficientFromNk(ParameterClass& material, double temperature, double& crad) {
  OpticalDataClass data;
  MessageList messages = data.SelectNkDataset(material);
  if (messages.hasError) return messages;
  // Must come before the computation, which reads the table at this field's value; without it the
  // default of 300 K would be used. Selecting does not depend on it.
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
  // With an empty program folder this is a bare file name, resolved against the working directory.
  candidates.push_back(programFolder / FullFileName);
  std::filesystem::path dataHome;
  // A relative or empty XDG_DATA_HOME counts as unset, and .local/share below HOME takes its
  // place. With neither usable, the list has no data-home entry.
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

void OpticalDataClass::FindFile() {
  const std::vector<std::filesystem::path> candidates = CandidateFiles();
  // The reduced file is taken first as the fallback, and the loop leaves it out, so when nothing
  // exists the later open fails on that path and reports it.
  filePath = candidates.back();
  for (size_t i = 0; i + 1 < candidates.size(); ++i) {
    // The overload with an error code makes a candidate that cannot be examined count as absent
    // instead of throwing. A path from HV_OPTICAL_DATA that does not exist is likewise passed over
    // for the next candidate.
    std::error_code error;
    if (std::filesystem::exists(candidates[i], error)) {
      filePath = candidates[i];
      break;
    }
  }
}

MessageList OpticalDataClass::OpenOpticalDataFile() {
  if (fileLoaded) return data.file.OpenReadOnly(filePath);
  FindFile();
  return OpenFoundFile(true);
}

MessageList OpticalDataClass::OpenFoundFile(bool readDefaults) {
  MessageList messages = data.file.OpenReadOnly(filePath);
  if (messages.hasError) {
    GlobalLogger.Print("error opening optical data file:");
    GlobalLogger.Print(filePath.string());
  } else {
    // Read errors leave a map without the dataset; the table and spectrum reads report that.
    if (readDefaults) ReadDefaults();
    // Taken only after ReadDefaults, which locks the same mutex through Remembered.
    OpticalFileMemory& memory = OpticalFileMemory::Instance();
    const std::lock_guard<std::mutex> lock(memory.mutex);
    OpticalFileMemory::Contents* contents = memory.For(filePath);
    if (contents != nullptr) contents->opened = true;
  }
  // Set after a failed open as well, so the search runs once per reader. LocateFile then returns
  // without messages, and the error comes up again from OpenForReading at the next query that
  // memory cannot answer.
  fileLoaded = true;
  return messages;
}

MessageList OpticalDataClass::LocateFile(bool allDefaults) {
  if (fileLoaded) return MessageList();
  FindFile();
  {
    // The block ends the lock before OpenFoundFile below, which takes it again.
    OpticalFileMemory& memory = OpticalFileMemory::Instance();
    const std::lock_guard<std::mutex> lock(memory.mutex);
    const OpticalFileMemory::Contents* contents = memory.For(filePath);
    if (contents != nullptr && contents->opened) {
      // A reader of this process opened the file as it is now: this one opens it only for what
      // is not in memory, and takes the defaults from there when it needs them.
      fileLoaded = true;
      return MessageList();
    }
  }
  return OpenFoundFile(allDefaults);
}

// Opens on demand and leaves the file open, so several queries in a row share one opening until
// the caller closes it.
MessageList OpticalDataClass::OpenForReading() {
  return data.file.isOpen ? MessageList() : data.file.OpenReadOnly(filePath);
}

void OpticalDataClass::ReadDefaults() {
  LoadDefaultGroup(defaultTablePath, defaultTable, defaultTableLoaded);
  LoadDefaultGroup(defaultSpectrumPath, defaultSpectrum, defaultSpectrumLoaded);
}

void OpticalDataClass::LoadDefaultGroup(const std::string& path, std::map<std::string, std::vector<double>>& map,
                                        bool& loaded) {
  if (loaded) return;
  // A group read in part (a dataset that does not read) leaves the map without it; the table
  // and spectrum reads report that.
  const MessageList messages = Remembered(
      filePath, &OpticalFileMemory::Contents::groups, path, map, [this] { return OpenForReading(); },
      [&](std::map<std::string, std::vector<double>>& group) {
        // The target is the reader's own map, so remnants of an earlier attempt are removed before
        // filling.
        group.clear();
        std::vector<std::string> names;
        // An absent group gives an empty map and no error; LoadSpectrum tests for that and falls
        // back to the general path.
        if (data.file.PathExists(path) && !data.file.GetDatasetNames(path, names).hasError)
          for (const std::string& name : names) {
            std::vector<double> values;
            if (!data.file.ReadVector(path + "/" + name, values).hasError) group[name] = values;
          }
        // No error is returned even for a group read in part, so Remembered keeps the map as it
        // stands. Only a failed opening leaves the loaded flag false and lets a later call try
        // again.
        return MessageList();
      });
  loaded = !messages.hasError;
}

MessageList OpticalDataClass::PathInFile(const std::string& path, bool& exists) {
  return Remembered(filePath, &OpticalFileMemory::Contents::paths, path, exists, [this] { return OpenForReading(); },
                    [&](bool& found) {
                      found = data.file.PathExists(path);
                      return MessageList();
                    });
}

MessageList OpticalDataClass::GroupDefault(const std::string& group, std::string& dataset) {
  return Remembered(filePath, &OpticalFileMemory::Contents::defaults, group, dataset,
                    [this] { return OpenForReading(); },
                    [&](std::string& text) { return data.file.ReadStringAttribute(group, "default", text); });
}

MessageList OpticalDataClass::SelectNkDataset(ParameterClass& material) {
  MessageList messages;
  const std::string name = TextSetting(material, "Name");
  settingsMaterialName = name.empty() ? material.name : name;
  const std::string model = TextSetting(material, "nkModel");
  if (model == "user") {
    nkSource = SourceUser;
    // The user curves overwrite the members that hold the table. With the flag still set, a return
    // to the same material and dataset would match loadedKey and serve the user's values as the
    // table's.
    nkTableLoaded = false;
    std::vector<double> lambda, k, n, nLambda;
    messages.Merge(CurveSetting(material, "nk.k", lambda, k));
    if (messages.hasError) return messages;
    std::vector<double> alpha(k.size());
    // From alpha = 4*pi*k/lambda: k = 0.01 at 500 nm gives about 2513 1/cm. A wavelength of 0 gets
    // alpha 0 to avoid the division.
    for (size_t i = 0; i < k.size() && i < lambda.size(); ++i)
      alpha[i] = lambda[i] == 0.0 ? 0.0 : k[i] * fourPi / (lambda[i] * 1e-7);
    messages.Merge(kCurve.Build(lambda, k));
    if (messages.hasError) return messages;
    messages.Merge(alphaCurve.Build(lambda, alpha));
    if (messages.hasError) return messages;
    // n comes with a wavelength grid of its own, which need not match that of k; the two meet only
    // through interpolation.
    messages.Merge(CurveSetting(material, "nk.n", nLambda, n));
    if (messages.hasError) return messages;
    messages.Merge(nCurve.Build(nLambda, n));
    if (messages.hasError) return messages;
  } else if (model == "database") {
    // The material goes first: SelectMaterial puts the group's default into datasetName, and
    // SelectDataset looks its name up below materialName.
    messages.Merge(SelectMaterial(TextSetting(material, "nk.Database.MaterialName")));
    if (messages.hasError) return messages;
    const std::string dataset = TextSetting(material, "nk.Database.DatasetName");
    // The text "default" keeps the dataset that SelectMaterial just chose. An empty text is not a
    // plain name and ends in the error of SelectDataset.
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
  // Switched off means a curve with the single value 0, not the material-model mode, in which
  // GetFCA would leave the caller's vectors untouched.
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
  // Source and material name change before the checks, whereas datasetName changes only on
  // success. After an error the names need not belong together, so callers should stop there.
  nkSource = SourceDatabase;
  materialName = name;
  MessageList messages = LocateFile();
  if (messages.hasError) return messages;
  const std::string group = "/nk/" + name;
  bool exists = false;
  // A name that is not plain leaves exists false and so gets the same message as an unknown
  // material, without a query.
  if (IsPlainName(name)) messages.Merge(PathInFile(group, exists));
  if (messages.hasError || !exists) {
    data.file.Close();
    if (!messages.hasError) messages.AddError(NoMaterialText(name));
    return messages;
  }
  std::string dataset;
  messages.Merge(GroupDefault(group, dataset));
  // The dataset that SelectDataset asks for next, as a model name selects it, known at once.
  bool unused = false;
  // The messages are dropped on purpose: a failed query is not kept, so SelectDataset meets it
  // again and reports it.
  if (!messages.hasError && IsPlainName(dataset)) PathInFile(group + "/" + dataset, unused);
  data.file.Close();
  if (messages.hasError) return messages;
  // Strips bytes outside ASCII from the attribute text. The cast is needed because char may be
  // signed, and such bytes would then compare as negative numbers.
  std::erase_if(dataset, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  datasetName = dataset;
  return messages;
}

// Reads no values and leaves the loaded table alone; ReadNkTable notices the change because its
// key of material and dataset no longer matches.
MessageList OpticalDataClass::SelectDataset(const std::string& name) {
  nkSource = SourceDatabase;
  datasetName = name;
  MessageList messages = LocateFile();
  if (messages.hasError) return messages;
  bool found = false;
  if (IsPlainName(materialName) && IsPlainName(name))
    messages.Merge(PathInFile("/nk/" + materialName + "/" + name, found));
  data.file.Close();
  if (messages.hasError) return messages;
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
    const std::string path = base + "/" + names[i];
    // Vectors are remembered under their full path, one by one. If a later column fails, those
    // before it stay in memory, but the caller's output remains unchanged.
    messages.Merge(Remembered(filePath, &OpticalFileMemory::Contents::vectors, path, read[i],
                              [this] { return OpenForReading(); },
                              [&](std::vector<double>& values) { return data.file.ReadVector(path, values); }));
    if (messages.hasError) return messages;
  }
  vectors = std::move(read);
  return messages;
}

MessageList OpticalDataClass::ReadNkTable() {
  MessageList messages;
  // User curves were built during selection, so there is nothing to refresh and the getters go
  // straight on to them.
  if (nkSource != SourceDatabase) return messages;
  const std::string key = materialName + "/" + datasetName;
  const bool scaled = HasTemperatureCoefficients(datasetName);
  // Temperature counts only for tables with coefficients: going from 300 to 350 K rebuilds
  // Green2021, while a plain n and k table is kept.
  if (nkTableLoaded && key == loadedKey && (!scaled || temperature == tableTemperature))
    return messages;
  // Checked here as well, since both names are public fields and the default dataset of a group is
  // stored without a check.
  if (!IsPlainName(materialName) || !IsPlainName(datasetName))
    return MessageListWithError(NoMaterialText(materialName));

  const std::string base = "/nk/" + key;
  const bool fromDefault = materialName == "Si" && datasetName == greenDataset;
  messages.Merge(LocateFile());
  if (messages.hasError) return messages;
  std::vector<std::vector<double>> table;
  if (scaled) {
    // The order fixes the positions used below: 0 lambda, 1 n, 2 CTalpha, 3 CTn, 4 alpha. Changing
    // it means changing those indices.
    const std::vector<std::string> names = {"lambda", "n", "CTalpha", "CTn", "alpha"};
    if (fromDefault) {
      LoadDefaultGroup(defaultTablePath, defaultTable, defaultTableLoaded);
      messages.Merge(ValuesFromMap(defaultTable, base, names, table));
    } else
      messages.Merge(ReadTableVectors(base, names, table));
  } else {
    messages.Merge(ReadTableVectors(base, {"lambda", "n", "k"}, table));
  }
  data.file.Close();
  if (messages.hasError) return messages;
  // The loops below run over the length of lambda and index the other columns with it, so unequal
  // lengths must stop here.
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
      // Power law whose relative slope at the reference temperature equals the coefficient in 1/K.
      // With reference 295 K, coefficient 0.002 and 300 K the factor is (300/295)^0.59, about
      // 1.01; at the reference itself it is 1.
      alpha[i] = table[4][i] * std::pow(temperature / alphaReference, ctAlpha[i] * alphaReference);
      n[i] *= std::pow(temperature / nReference, ctN[i] * nReference);
      // The inverse of alpha = 4*pi*k/lambda, taken from the scaled alpha so that k follows the
      // temperature too: 2513 1/cm at 500 nm gives 0.01.
      k[i] = alpha[i] * 0.25 / pi * lambda[i] * 1e-7;
    }
  } else {
    k = table[2];
    for (size_t i = 0; i < lambda.size(); ++i) alpha[i] = k[i] * fourPi / (lambda[i] * 1e-7);
  }

  // Built aside and moved in only when the three succeeded, so curves, grid, key and temperature
  // keep describing the same table after an error.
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
  // An empty request returns the curve's own points without interpolation; otherwise the
  // wavelengths stay as given and only the values are written.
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
  // Keyed by name within this reader, so a spectrum already loaded here is not checked against the
  // file again.
  if (spectrumLoaded && name == loadedSpectrumName) return messages;
  const std::string group = "/Spectra/" + name;
  std::vector<std::vector<double>> spectrum;
  // A reader that opens the file for a spectrum (the illumination's) reads no silicon table.
  messages.Merge(LocateFile(false));
  if (messages.hasError) return messages;
  if (name == "AM1.5g") LoadDefaultGroup(defaultSpectrumPath, defaultSpectrum, defaultSpectrumLoaded);
  // An empty map means the group was not found in the file; the general branch then looks for it
  // and words the error.
  if (name == "AM1.5g" && !defaultSpectrum.empty()) {
    messages.Merge(ValuesFromMap(defaultSpectrum, group, {"lambda", "I"}, spectrum));
    data.file.Close();
  } else {
    bool exists = false;
    if (IsPlainName(name)) messages.Merge(PathInFile(group, exists));
    if (messages.hasError || !exists) {
      data.file.Close();
      if (!messages.hasError) messages.AddError("no spectrum '" + name + "' in optical data file");
      return messages;
    }
    messages.Merge(ReadTableVectors(group, {"lambda", "I"}, spectrum));
    data.file.Close();
  }
  if (messages.hasError) return messages;
  SplineClass curve;
  messages.Merge(curve.Build(spectrum[0], spectrum[1]));
  if (messages.hasError) return messages;
  // Curve, flag and name change together, so a failed load leaves the former spectrum usable under
  // its own name.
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
  // Integral over the bin divided by its width: on 300, 310, 330 the second value is the integral
  // from 305 to 320 divided by 15. A constant irradiance therefore keeps its value whatever the
  // step.
  for (size_t i = 0; i < wavelengths.size(); ++i)
    averages[i] = spectrumCurve.Integrate(edges[i], edges[i + 1]) / (edges[i + 1] - edges[i]);
  values = std::move(averages);
  return messages;
}

MessageList OpticalDataClass::GetSpectrum(const std::string& name, std::vector<double>& wavelengths,
                                          std::vector<double>& values) {
  MessageList messages;
  // An empty grid bypasses the cache because it must first be filled with the spectrum's
  // wavelengths. Its result is then stored under that filled grid, so a later call passing it back
  // finds it.
  if (!wavelengths.empty() && name == cachedSpectrumName && wavelengths == cachedSpectrumGrid) {
    values = cachedSpectrumResult;
    return messages;
  }
  // The empty lambda makes ReadSpectrum return the raw points. Converting those to photon current
  // before binning weights the irradiance by wavelength inside a bin, which bin averages would
  // lose.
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
  // Applies to the spectrum's own grid as well, which comes from the file and has not been checked
  // before this point.
  messages.Merge(CheckSpectrumGrid(name, wavelengths));
  if (messages.hasError) return messages;
  const std::vector<double> edges = SpectrumBinEdges(wavelengths);
  std::vector<double> currents(wavelengths.size());
  // Not divided by the width, unlike ReadSpectrum. Neighbouring bins share an edge, so the
  // currents add up to the integral between the outer edges, 295 to 340 nm for the grid 300, 310,
  // 330.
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
    // The grid is in file order, and a falling one would give negative widths in the sum. n and
    // alpha are evaluated from the curves afterwards so that they match the sorted points.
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
  // The temperature acts here through the Boltzmann factor, and for tables with coefficients also
  // through the n and alpha that ReadNkTable scaled. User curves are taken as given at any
  // temperature.
  crad = RadiativeCoefficientSum(lambda, n, alpha, temperature);
  return messages;
}
