// Build-time generator of the program's optical-data file hv_optical_data.h5 from the
// published source tables (reference spectra, silicon tables, refractiveindex.info YAML).
//   MakeOpticalData <sources folder> <output file>
// Unexpected input (a missing file or column, a non-finite value other than the documented
// nan temperature coefficients, wavelengths that do not rise, an unknown YAML data type)
// ends the run with a message naming the file and exit code 1; the output is written to a
// temporary file first and only renamed into place when everything succeeded.
//
// Layout written (wavelengths in nm, ascending):
//   /Spectra/<name>/{lambda, I}      I in W/(cm2 nm)
//   /nk/Si/{Green2021, Schinke2015_Green2008}/{lambda, n, alpha, CTn, CTalpha}
//                                    alpha in 1/cm, CT in 1/K
//   /nk/<material>/<dataset>/{lambda, n, k}
// Each /nk/<material> group names its default dataset in the text attribute "default"; each
// dataset group carries "Source", "Licence", "SourceFile", "Note" and, where the source
// states one, "Temperature".
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/HDF5FileClass.h"

namespace fs = std::filesystem;

namespace {

// A failure of the generation; the text names the file.
struct GenerationError {
  std::string text;
};

// Unwinding destroys the Writer in Generate before main removes the partial file. Since this does
// not return, callers may use a checked value directly afterwards, for instance dereference an
// optional.
[[noreturn]] void Fail(const fs::path& file, const std::string& text) {
  throw GenerationError{"'" + file.string() + "': " + text};
}

// Takes a copy so that it can trim it. The whole text must be one number: "1.5x" and an empty cell
// give nullopt. The words nan and inf do parse, so callers have to test for finite values
// themselves.
std::optional<double> ParseNumber(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.erase(0, 1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  // std::from_chars accepts a minus sign but no leading plus.
  if (!text.empty() && text.front() == '+') text.erase(0, 1);
  double value = 0.0;
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  // An end pointer short of the text means trailing characters, and a value beyond the range of
  // double sets ec; both count as no number.
  if (text.empty() || result.ec != std::errc() || result.ptr != end) return std::nullopt;
  return value;
}

// Quotes have no special meaning here, so a separator inside a quoted cell still splits it.
std::vector<std::string> Split(const std::string& line, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(line);
  std::string part;
  while (std::getline(stream, part, separator)) parts.push_back(part);
  // std::getline yields no empty last part after a trailing separator. This adds it, so "a,b,"
  // gives three cells and an empty last column is not taken for a missing one.
  if (!line.empty() && line.back() == separator) parts.emplace_back();
  return parts;
}

// Runs of blanks and tabs count as one separator and blanks at the ends give no parts, so a blank
// line gives an empty list.
std::vector<std::string> SplitBlanks(const std::string& line) {
  std::vector<std::string> parts;
  std::stringstream stream(line);
  std::string part;
  while (stream >> part) parts.push_back(part);
  return parts;
}

std::vector<std::string> ReadLines(const fs::path& file) {
  std::ifstream stream(file);
  if (!stream) Fail(file, "cannot be read");
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(stream, line)) {
    // Files with CRLF line ends would otherwise keep '\r' in the last cell, and a last column name
    // such as "global\r" would not be found.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Columns of a table by name; only the columns asked for are checked.
struct Table {
  std::map<std::string, std::vector<double>> columns;
  // A name that was not read throws std::out_of_range. The reference points into this table, which
  // therefore has to outlive it.
  const std::vector<double>& operator[](const std::string& name) const { return columns.at(name); }
};

// A CSV table with a header line of column names after `skip` lines. Columns in `nanAllowed`
// may hold nan (read as 0: a coefficient the source does not give).
Table ReadCsv(const fs::path& file, size_t skip, const std::vector<std::string>& wanted,
              const std::vector<std::string>& nanAllowed = {}) {
  const std::vector<std::string> lines = ReadLines(file);
  // The header is the line at index skip, so at least skip + 1 lines are needed.
  if (lines.size() <= skip) Fail(file, "has no header line");
  const std::vector<std::string> header = Split(lines[skip], ',');
  std::map<std::string, size_t> position;
  // If a column name occurs twice, the later column wins.
  for (size_t i = 0; i < header.size(); ++i) position[header[i]] = i;
  Table table;
  // With every wanted name confirmed here, the position[name] lookups below cannot insert a new
  // entry that would point at column 0.
  for (const std::string& name : wanted)
    if (!position.count(name)) Fail(file, "has no column '" + name + "'");
  for (size_t row = skip + 1; row < lines.size(); ++row) {
    if (lines[row].empty()) continue;
    const std::vector<std::string> cells = Split(lines[row], ',');
    // Each data row adds one value to every wanted column or ends the run, so the columns stay
    // equally long and one index addresses the same row in all of them.
    for (const std::string& name : wanted) {
      const std::string where = "line " + std::to_string(row + 1) + ", column '" + name + "'";
      if (position[name] >= cells.size()) Fail(file, where + " is missing");
      const std::optional<double> value = ParseNumber(cells[position[name]]);
      if (!value) Fail(file, where + " is no number");
      // The allowance covers nan alone; an infinite value fails in these columns too.
      const bool mayBeNan = std::find(nanAllowed.begin(), nanAllowed.end(), name) != nanAllowed.end();
      if (std::isnan(*value) && mayBeNan)
        table.columns[name].push_back(0.0);
      else if (!std::isfinite(*value))
        Fail(file, where + " is not finite");
      else
        table.columns[name].push_back(*value);
    }
  }
  return table;
}

// The rise must be strict, so a repeated wavelength fails. The negated comparison also catches
// NaN, for which lambda[i] <= lambda[i - 1] would be false.
void CheckRising(const fs::path& file, const std::vector<double>& lambda) {
  if (lambda.size() < 2) Fail(file, "holds fewer than two wavelengths");
  for (size_t i = 1; i < lambda.size(); ++i)
    if (!(lambda[i] > lambda[i - 1]))
      Fail(file, "wavelengths do not rise at " + std::to_string(lambda[i]));
}

// Handles uneven spacing by weighting each interval with its own width. Both vectors must have the
// same length; y is indexed by the size of x.
double TrapezoidIntegral(const std::vector<double>& x, const std::vector<double>& y) {
  double sum = 0.0;
  for (size_t i = 1; i < x.size(); ++i) sum += (x[i] - x[i - 1]) * (y[i] + y[i - 1]) / 2.0;
  return sum;
}

// I in W/(cm2 nm); the integral in W/m2 must match the published one within 0.1 %.
void CheckIrradiance(const fs::path& file, const std::vector<double>& lambda,
                     const std::vector<double>& irradiance, double publishedWm2) {
  // 1 W/cm2 is 1e4 W/m2, so the AM1.5g spectrum must integrate to about 0.10004 W/cm2 to reach
  // 1000.4. A wrong power of ten in the callers' unit conversion fails here as well.
  const double integral = TrapezoidIntegral(lambda, irradiance) * 1e4;
  if (std::abs(integral / publishedWm2 - 1.0) > 1e-3)
    Fail(file, "irradiance integrates to " + std::to_string(integral) + " W/m2, not " +
                   std::to_string(publishedWm2));
}

// Filled by position in brace lists, so changing the order of these members would silently swap
// the texts in the output.
struct Attributes {
  std::string source, licence, sourceFile, note, temperature;
};

// Wraps the HDF5 file so that each failed call becomes a GenerationError through Check, and the
// table writers need no error handling of their own. The path named in such an error is the file
// being written, not a source file.
class Writer {
 public:
  explicit Writer(const fs::path& path) : path_(path) { Check(file_.CreateFile(path)); }

  // Temperature is left out when empty, so a missing attribute means that none was stated. The
  // other four are written even if their text is empty.
  void Group(const std::string& group, const Attributes& attributes) {
    Check(file_.CreateGroups(group));
    Check(file_.WriteStringAttribute(group, "Source", attributes.source));
    Check(file_.WriteStringAttribute(group, "Licence", attributes.licence));
    Check(file_.WriteStringAttribute(group, "SourceFile", attributes.sourceFile));
    Check(file_.WriteStringAttribute(group, "Note", attributes.note));
    if (!attributes.temperature.empty())
      Check(file_.WriteStringAttribute(group, "Temperature", attributes.temperature));
  }
  // The unit belongs to the vector, not to its group. Dimensionless data such as n and k get an
  // empty unit.
  void Vector(const std::string& group, const std::string& name, const std::vector<double>& values,
              const std::string& unit) {
    const std::string path = group + "/" + name;
    Check(file_.WriteVector(path, values));
    Check(file_.WriteStringAttribute(path, "Unit", unit));
  }
  // Creates the material's group itself because Generate names the default before any dataset of
  // that material is written. It does not check that the named dataset will follow.
  void Default(const std::string& material, const std::string& dataset) {
    Check(file_.CreateGroups("/nk/" + material));
    Check(file_.WriteStringAttribute("/nk/" + material, "default", dataset));
  }
  // Closing explicitly lets a failure at this point stop the run before main renames the file into
  // place.
  void Close() { Check(file_.Close()); }

 private:
  // Reports the first error and leaves out any further ones.
  void Check(const MessageList& messages) {
    if (messages.hasError) Fail(path_, messages.errors.front());
  }
  fs::path path_;
  HDF5FileClass file_;
};

// --- Spectra ---

void WriteSpectra(Writer& writer, const fs::path& sources) {
  const fs::path g173 = sources / "solar/ASTMG173.csv";
  // One line stands above the header in this file, hence the skip of 1.
  const Table table = ReadCsv(g173, 1, {"wavelength", "global"});
  CheckRising(g173, table["wavelength"]);
  std::vector<double> global = table["global"];
  for (double& value : global) value *= 1e-4;  // W m-2 nm-1 to W cm-2 nm-1
  CheckIrradiance(g173, table["wavelength"], global, 1000.4);
  writer.Group("/Spectra/AM1.5g",
               {"ASTM G173-03 reference spectra derived from SMARTS v. 2.9.2, global tilt",
                "BSD-3-Clause (pvlib-python, pvlib/data/ASTMG173.csv, commit 6382338); data of ASTM/NREL",
                "solar/ASTMG173.csv",
                "column 'global'; irradiance in W/(cm2 nm), the file's W m-2 nm-1 times 1e-4", ""});
  writer.Vector("/Spectra/AM1.5g", "lambda", table["wavelength"], "nm");
  writer.Vector("/Spectra/AM1.5g", "I", global, "W/(cm2 nm)");

  const fs::path e490 = sources / "solar/E490_00a.dat";
  std::vector<double> lambda, irradiance;
  const std::vector<std::string> lines = ReadLines(e490);
  for (size_t row = 0; row < lines.size(); ++row) {
    // This file has no header of names: lines starting with '#' are comments, and the first two
    // columns are wavelength and irradiance. Further columns are ignored.
    if (lines[row].empty() || lines[row][0] == '#') continue;
    const std::vector<std::string> cells = SplitBlanks(lines[row]);
    const std::string where = "line " + std::to_string(row + 1);
    if (cells.size() < 2) Fail(e490, where + " has fewer than two columns");
    const std::optional<double> um = ParseNumber(cells[0]), value = ParseNumber(cells[1]);
    if (!um || !value || !std::isfinite(*um) || !std::isfinite(*value))
      Fail(e490, where + " holds a value that is no finite number");
    lambda.push_back(*um * 1000.0);
    // The factor is 1e-4 for m2 to cm2 times 1e-3 for um to nm: 2000 W/(m2 um) becomes 2e-4 W/(cm2
    // nm).
    irradiance.push_back(*value * 1e-7);  // W m-2 um-1 to W cm-2 nm-1
  }
  // Both checks use the converted values and run before the group is created.
  CheckRising(e490, lambda);
  CheckIrradiance(e490, lambda, irradiance, 1366.1);
  writer.Group("/Spectra/AM0",
               {"ASTM E-490-00a AM0 solar spectrum",
                "no licence stated by the distributor; data of ASTM, as shipped in Debian's "
                "python3-pyspectral 0.12.3 (pyspectral/data/e490_00a.dat)",
                "solar/E490_00a.dat",
                "wavelength converted from um to nm, irradiance from W m-2 um-1 to W/(cm2 nm); "
                "integral 1366.1 W/m2",
                ""});
  writer.Vector("/Spectra/AM0", "lambda", lambda, "nm");
  writer.Vector("/Spectra/AM0", "I", irradiance, "W/(cm2 nm)");
}

// --- Silicon tables with temperature coefficients ---

void WriteScaledTable(Writer& writer, const std::string& group, const Attributes& attributes,
                      const std::vector<double>& lambda, const std::vector<double>& n,
                      const std::vector<double>& alpha, const std::vector<double>& ctN,
                      const std::vector<double>& ctAlpha) {
  // Absorption is stored as alpha here, whereas the YAML datasets store k. All five vectors must
  // share the wavelength grid; that is up to the caller.
  writer.Group(group, attributes);
  writer.Vector(group, "lambda", lambda, "nm");
  writer.Vector(group, "n", n, "");
  writer.Vector(group, "alpha", alpha, "1/cm");
  writer.Vector(group, "CTn", ctN, "1/K");
  writer.Vector(group, "CTalpha", ctAlpha, "1/K");
}

const char* greenSource = "M. A. Green, Sol. Energy Mater. Sol. Cells 92 (2008) 1305; table as in the "
                          "MK8J/semiconductor repository (commit ca95bdf)";

void WriteSiliconTables(Writer& writer, const fs::path& sources) {
  const fs::path greenFile = sources / "silicon/Si_Green_2008.csv";
  // A coefficient read as 0 makes the scaling exponent 0 and the factor 1, so the value then does
  // not change with temperature.
  const Table green = ReadCsv(greenFile, 0, {"wavelength", "alpha", "n", "C_n", "C_ka"}, {"C_n", "C_ka"});
  const std::vector<double>& lambda = green["wavelength"];
  CheckRising(greenFile, lambda);
  // Coefficients are printed in 1e-4/K.
  std::vector<double> ctN = green["C_n"], ctAlpha = green["C_ka"];
  for (double& value : ctN) value *= 1e-4;
  for (double& value : ctAlpha) value *= 1e-4;

  // The reader scales this table from 298.15 K, while Green's values hold at 300 K: store
  // them divided by (300/298.15)^(CT*298.15), so that the reader returns them at 300 K.
  const double reference = 298.15, published = 300.0;
  // These are copies because the second dataset below needs the unscaled n.
  std::vector<double> n = green["n"], alpha = green["alpha"];
  for (size_t i = 0; i < lambda.size(); ++i) {
    // For a coefficient of 3e-3 1/K the exponent is 0.894 and the divisor 1.0062^0.894, about
    // 1.0055, so the stored value is about 0.55 % below the printed one.
    n[i] /= std::pow(published / reference, ctN[i] * reference);
    alpha[i] /= std::pow(published / reference, ctAlpha[i] * reference);
  }
  WriteScaledTable(writer, "/nk/Si/Green2021",
                   {greenSource, "MIT", "silicon/Si_Green_2008.csv",
                    "the 2021 revision of Green's silicon data is not available here; values are "
                    "M. A. Green, Sol. Energy Mater. Sol. Cells 92 (2008) 1305, referred to 298.15 K "
                    "with its own temperature coefficients (nan coefficients stored as 0)",
                    "298.15 K"},
                   lambda, n, alpha, ctN, ctAlpha);

  const fs::path schinkeFile = sources / "silicon/Si_Schinke_2015.csv";
  const Table schinke = ReadCsv(schinkeFile, 0, {"wavelength", "alpha"});
  // The second dataset pairs Schinke's alpha with Green's n and coefficients by index, so the
  // grids must agree in length and in each value. Exact comparison works since both are parsed
  // from text: "250" and "250.0" give the same double.
  if (schinke["wavelength"] != lambda)
    Fail(schinkeFile, "wavelength grid differs from that of 'silicon/Si_Green_2008.csv'");
  // Passes green["n"], the column as read, and not the rescaled copy n, in line with the
  // temperatures named in the attributes. The std::string is needed because two character pointers
  // cannot be added.
  WriteScaledTable(writer, "/nk/Si/Schinke2015_Green2008",
                   {std::string("alpha: C. Schinke et al., AIP Advances 5 (2015) 067168; n and "
                                "temperature coefficients: ") + greenSource,
                    "MIT", "silicon/Si_Schinke_2015.csv, silicon/Si_Green_2008.csv",
                    "alpha from Schinke 2015 (295 K); n, CTn and CTalpha from Green 2008 (300 K), "
                    "since the Schinke table has neither n nor temperature coefficients",
                    "alpha 295 K, n 300 K"},
                   lambda, green["n"], schinke["alpha"], ctN, ctAlpha);
}

// --- refractiveindex.info YAML ---

struct YamlDataset {
  // The first two name the output group /nk/<material>/<dataset>; file is relative to the
  // refractiveindex folder of the sources.
  std::string material, dataset, file;
};

// A missing key and a value that is no scalar both give an empty text, so callers decide whether
// the key was required. Trailing newlines, which YAML block texts usually keep, are removed.
std::string TextOf(const YAML::Node& document, const char* key) {
  const YAML::Node node = document[key];
  if (!node || !node.IsScalar()) return "";
  std::string text = node.as<std::string>();
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Reads numbers separated by blanks. Empty text gives an empty list and no error, so callers check
// the count; nan and inf are refused.
std::vector<double> Numbers(const fs::path& file, const std::string& text, const std::string& what) {
  std::vector<double> values;
  for (const std::string& cell : SplitBlanks(text)) {
    const std::optional<double> value = ParseNumber(cell);
    if (!value || !std::isfinite(*value)) Fail(file, what + " holds '" + cell + "', no finite number");
    values.push_back(*value);
  }
  return values;
}

// refractiveindex.info formulas 1 and 2 (Sellmeier forms), lambda in um:
// 1: n^2 - 1 = C1 + sum C(2i) lambda^2 / (lambda^2 - C(2i+1)^2)
// 2: n^2 - 1 = C1 + sum C(2i) lambda^2 / (lambda^2 - C(2i+1))
double Sellmeier(int formula, const std::vector<double>& c, double um) {
  // Needs at least one coefficient, which WriteYamlDataset checks before calling.
  double sum = 1.0 + c[0];
  const double l2 = um * um;
  // Coefficients after the first are used in pairs of strength and pole. With c = {0, 1.1, 0.1},
  // formula 1 at 0.5 um gives 1 + 1.1 * 0.25 / (0.25 - 0.01) = 2.1458, so n = 1.4649; formula 2
  // needs 0.01 as its last coefficient for the same result.
  for (size_t i = 1; i + 1 < c.size(); i += 2) {
    const double pole = formula == 1 ? c[i + 1] * c[i + 1] : c[i + 1];
    sum += c[i] * l2 / (l2 - pole);
  }
  // A negative sum gives NaN and a wavelength exactly on a pole gives an infinite or NaN result;
  // the caller rejects both.
  return std::sqrt(sum);
}

// Turns one YAML entry into lambda, n and k of equal length, either by copying its table or by
// evaluating its formula, then checks the wavelengths and writes the group with its origin in the
// attributes.
void WriteYamlDataset(Writer& writer, const fs::path& sources, const YamlDataset& entry) {
  const fs::path file = sources / "refractiveindex" / entry.file;
  YAML::Node document;
  try {
    // This try block covers loading alone, so that the error can name the file.
    document = YAML::LoadFile(file.string());
  } catch (const std::exception& error) {
    Fail(file, std::string("is no readable YAML: ") + error.what());
  }
  const YAML::Node data = document["DATA"];
  // Several entries, for instance n and k given separately, are refused, because reading just the
  // first would drop data unnoticed.
  if (!data || !data.IsSequence() || data.size() != 1)
    Fail(file, "needs exactly one entry in DATA");
  const YAML::Node item = data[0];
  const std::string type = TextOf(item, "type");
  std::vector<double> lambda, n, k;
  std::string conversion;
  if (type == "tabulated nk" || type == "tabulated n") {
    const size_t columns = type == "tabulated nk" ? 3 : 2;
    std::stringstream rows(TextOf(item, "data"));
    std::string row;
    int number = 0;
    while (std::getline(rows, row)) {
      // Blank rows are counted too, so the number in a message is the row's position within the
      // data text.
      ++number;
      if (SplitBlanks(row).empty()) continue;
      const std::vector<double> values = Numbers(file, row, "data row " + std::to_string(number));
      if (values.size() < columns)
        Fail(file, "data row " + std::to_string(number) + " has fewer than " + std::to_string(columns) + " columns");
      lambda.push_back(values[0] * 1000.0);
      n.push_back(values[1]);
      // A table without k is stored as lossless, and the note text records this.
      k.push_back(columns == 3 ? values[2] : 0.0);
    }
    conversion = type == "tabulated nk" ? "tabulated n and k as given, wavelengths converted from um to nm"
                                        : "tabulated n as given, k = 0, wavelengths converted from um to nm";
  } else if (type == "formula 1" || type == "formula 2") {
    const int formula = type == "formula 1" ? 1 : 2;
    // A missing key or a YAML list instead of text comes back empty from TextOf and fails the size
    // check below.
    const std::vector<double> range = Numbers(file, TextOf(item, "wavelength_range"), "wavelength_range");
    const std::vector<double> coefficients = Numbers(file, TextOf(item, "coefficients"), "coefficients");
    if (range.size() != 2 || coefficients.empty()) Fail(file, "needs wavelength_range and coefficients");
    // Limits the formula to its stated range and to 200-2000 nm. A range wholly outside leaves no
    // points, which CheckRising then reports.
    const double low = std::max(range[0] * 1000.0, 200.0), high = std::min(range[1] * 1000.0, 2000.0);
    // Starts at the first multiple of 5 nm inside the range: 213 nm rounds up to 215. The 1e-9
    // keeps the end point when converting the upper limit to nm has rounded it just below its
    // multiple.
    for (double nm = std::ceil(low / 5.0) * 5.0; nm <= high + 1e-9; nm += 5.0) {
      const double value = Sellmeier(formula, coefficients, nm / 1000.0);
      if (!std::isfinite(value)) Fail(file, "formula gives no finite n at " + std::to_string(nm) + " nm");
      lambda.push_back(nm);
      n.push_back(value);
      k.push_back(0.0);
    }
    conversion = "refractiveindex.info " + type + " tabulated every 5 nm within its wavelength range and "
                 "200-2000 nm, k = 0";
  } else {
    // A missing type arrives here as an empty text.
    Fail(file, "has data type '" + type + "', which is not supported");
  }
  CheckRising(file, lambda);

  Attributes attributes{TextOf(document, "REFERENCES"), "CC0", "refractiveindex/" + entry.file,
                        TextOf(document, "COMMENTS"), ""};
  // The file's own comments come first, with the conversion on a new line below; without comments
  // the note holds the conversion alone.
  if (!attributes.note.empty()) attributes.note += "\n";
  attributes.note += conversion;
  const YAML::Node conditions = document["CONDITIONS"];
  if (conditions && conditions["temperature"])
    attributes.temperature = conditions["temperature"].as<std::string>() + " K";
  const std::string group = "/nk/" + entry.material + "/" + entry.dataset;
  writer.Group(group, attributes);
  writer.Vector(group, "lambda", lambda, "nm");
  writer.Vector(group, "n", n, "");
  writer.Vector(group, "k", k, "");
}

// Datasets by material, the default first.
const std::vector<std::pair<std::string, std::vector<YamlDataset>>>& YamlDatasets() {
  // The material stands both as the key and in each entry. Generate takes the group of the default
  // from the key, while WriteYamlDataset takes the group of the data from the entry, so the two
  // must agree. Putting a new dataset first makes it the default, except for Si.
  static const std::vector<std::pair<std::string, std::vector<YamlDataset>>> list = {
      {"Si", {{"Si", "Green2008", "Si_Green-2008.yml"}, {"Si", "Schinke2015", "Si_Schinke.yml"}}},
      {"SiNx",
       {{"SiNx", "Vogt2015_n2.09", "Si3N4_Vogt-2.yml"},
        {"SiNx", "Vogt2015_n1.91", "Si3N4_Vogt-1.yml"},
        {"SiNx", "Vogt2015_n2.13", "Si3N4_Vogt-3.yml"}}},
      {"Si3N4",
       {{"Si3N4", "Philipp1973", "Si3N4_Philipp.yml"}, {"Si3N4", "Luke2015", "Si3N4_Luke.yml"}}},
      {"SiO2", {{"SiO2", "Malitson1965", "SiO2_Malitson.yml"}}},
      {"Al2O3",
       {{"Al2O3", "Boidin2016", "Al2O3_Boidin.yml"}, {"Al2O3", "Kischkat2012", "Al2O3_Kischkat.yml"}}},
      {"ITO", {{"ITO", "Konig2014", "In2O3-SnO2_Konig.yml"}}},
      {"Ag", {{"Ag", "Johnson1972", "Ag_Johnson.yml"}, {"Ag", "Jiang2016", "Ag_Jiang.yml"}}},
      {"Al", {{"Al", "Rakic1995", "Al_Rakic.yml"}, {"Al", "McPeak2015", "Al_McPeak.yml"}}},
      {"MgF2", {{"MgF2", "Dodge1984", "MgF2_Dodge-o.yml"}}},
      {"TiO2", {{"TiO2", "Siefke2016", "TiO2_Siefke.yml"}}},
  };
  return list;
}

// Writes all groups into one file. The Writer is destroyed on return, so main renames the file
// after it is closed.
void Generate(const fs::path& sources, const fs::path& output) {
  Writer writer(output);
  WriteSpectra(writer, sources);
  // Silicon's default is the first of its tables with temperature coefficients.
  writer.Default("Si", "Green2021");
  WriteSiliconTables(writer, sources);
  for (const auto& [material, datasets] : YamlDatasets()) {
    // Si is skipped because its default is set above; otherwise the first YAML entry, Green2008,
    // would take its place.
    if (material != "Si") writer.Default(material, datasets.front().dataset);
    for (const YamlDataset& entry : datasets) WriteYamlDataset(writer, sources, entry);
  }
  writer.Close();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: MakeOpticalData <sources folder> <output file>\n";
    return 1;
  }
  const fs::path sources = argv[1], output = argv[2];
  // Appending to the output path keeps the partial file in the same folder, so the rename does not
  // have to cross file systems.
  fs::path partial = output;
  partial += ".partial";
  // With an error code, a failed removal does not throw from the handlers below and hide the
  // message just printed.
  std::error_code ignored;
  try {
    Generate(sources, partial);
    fs::rename(partial, output);
  } catch (const GenerationError& error) {
    std::cerr << "MakeOpticalData: " << error.text << "\n";
    fs::remove(partial, ignored);
    return 1;
  } catch (const std::exception& error) {
    std::cerr << "MakeOpticalData: " << error.what() << "\n";
    fs::remove(partial, ignored);
    return 1;
  }
  return 0;
}
