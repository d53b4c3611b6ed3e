/*
 * Checks that settings naming input files end up with the files' data in the tree: text tables and
 * HDF5 datasets become curves, TIFF files and number tables become images, and SunSolve files
 * become JSON documents. The tests write files into a temporary folder, apply lines that name them
 * relative to it, and inspect the nodes. Inputs are identified by a key under /inputfiles, which
 * is also their place in a results file. With storeInputs on, inputs are copied there; with
 * inputFileMode on, they are read from such a file instead of from disk. Both modes are global, so
 * they are set before Apply and reset by the base fixture.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>

#include "FreshSettings.h"
#include "foundation/HDF5FileClass.h"
#include "foundation/ImageDataClass.h"
#include "settings/InputFileImport.h"
#include "settings/ParameterClass.h"
#include "support/TempFolder.h"
#include "support/TiffFiles.h"

namespace {

using Names = std::vector<std::string>;
using Numbers = std::vector<double>;
using Rows = std::vector<std::vector<double>>;

// Creates missing parent folders and writes in binary mode, so line ends and byte order marks
// reach the disk exactly as given. The temporary stream closes at the end of its statement, so the
// file is complete on return.
void WriteFile(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// gzwrite returns the number of unpacked bytes it took, hence the comparison with the content's
// size. A failed ASSERT leaves only this helper, and the calling test goes on. Unlike WriteFile,
// it needs an existing folder.
void WriteGzip(const std::filesystem::path& path, const std::string& content) {
  gzFile file = gzopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(gzwrite(file, content.data(), static_cast<unsigned>(content.size())), static_cast<int>(content.size()));
  gzclose(file);
}

// Gives each pixel of the small test image its own value, exact in float: row 2, column 3 is 200 +
// 4.5 = 204.5, while swapped coordinates would give 300 + 3 = 303.
float LifetimePixel(uint32_t r, uint32_t c) { return 100.0f * static_cast<float>(r) + 1.5f * static_cast<float>(c); }
float OtherPixel(uint32_t, uint32_t) { return -1.0f; }

// The tolerance is relative, so an expected 0 would have to be met exactly. The sizes are checked
// first because the loop indexes both vectors.
void ExpectNear(const Numbers& actual, const Numbers& expected, const std::string& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_NEAR(actual[i], expected[i], 1e-12 * std::fabs(expected[i])) << what << " " << i;
}

// The importer accepts a document by its filetype entry; the other entries only have to come
// through unchanged.
const char* kSunSolve = R"({"filetype": "SunSolve", "version": 2, "data": {"A": [0.1, 0.2], "name": "cell"}})";

// Settings that name input files, each kind behind a switch so that a test names only the
// files it needs.
class InputFileImport : public FreshSettings {
 protected:
  // The base reset clears settingsFolder, so the folder is set after it. File names in the lines
  // are resolved against this folder.
  void SetUp() override {
    FreshSettings::SetUp();
    SettingsRegistry::settingsFolder = folder.path;
  }

  static void Declare(ParameterClass& root) {
    for (const char* use : {"Use.Curve", "Use.Reflection", "Use.Image", "Use.Json"})
      root.Lookup(use)->SetBoolDefault(false);
    // Type, File, DataGroup, X and Y are not declared one by one; they come with the curve
    // declaration. Scale does not and is added below.
    root.Lookup("Optics.Spectrum")->DeclareCurveUnbounded("nm", " ").AddCondition("Use", "Curve", {});
    root.Lookup("Optics.Spectrum.Scale")->SetDoubleDefault(1, " ");
    // The curve with limits: 250 to 1800 nm on X and 0 to 1 on Y.
    root.Lookup("Optics.Reflection")
        ->DeclareCurve("nm", " ", 250, true, 1800, false, true, 0, false, 1, false, false)
        .AddCondition("Use", "Reflection", {});
    // Nodes declared with SetFile(1) receive imageData, and the one with SetFile(2) receives
    // jsonDocument. Two image nodes share a switch so that a test can point both at one file and
    // see whether they share its data.
    root.Lookup("Bulk.Lifetime")->SetFile(1).AddCondition("Use", "Image", {});
    root.Lookup("Bulk.LifetimeCopy")->SetFile(1).AddCondition("Use", "Image", {});
    root.Lookup("Optical.SunSolve")->SetFile(2).AddCondition("Use", "Json", {});
    root.Finalize();
  }

  // Each call builds a new tree but leaves the registry as it is, so cached images and recorded
  // paths of an earlier Apply still count until ClearInputFileCache is called. References from
  // Node end with the old tree.
  MessageList Apply(const std::vector<std::string>& texts) {
    root = std::make_unique<ParameterClass>();
    Declare(*root);
    lines.clear();
    for (const std::string& text : texts) lines.push_back(MakeLines({text}).front());
    return root->ApplySettingsLines(lines);
  }

  // The lines that read the spectrum from a file.
  static std::vector<std::string> SpectrumLines(const std::string& file) {
    return {"Use.Curve = 1", "Optics.Spectrum.Type = 'file'", "Optics.Spectrum.File = '" + file + "'"};
  }

  ParameterClass& Node(const std::string& key) { return *root->Lookup(key); }
  // canonical throws when the file does not exist, so this is called only while the file is on
  // disk. The test of a missing file joins folder and name instead.
  std::string PathOf(const std::string& name) const { return std::filesystem::canonical(folder / name).string(); }
  // An absent name gives false too, so only a true result proves anything.
  bool Used(const std::string& name) const {
    for (const SettingsFileEntry& line : lines)
      if (line.name == name) return line.used;
    return false;
  }

  TempFolder folder;
  std::unique_ptr<ParameterClass> root;
  SettingsLineList lines;
};

}  // namespace

// The header gives the units of both columns. X becomes 500 * 1e-7 = 5e-5 cm. Y is scaled first,
// 50 * 2 = 100, and then taken as percent, which gives 1.0; 60 gives 1.2 in the same way.
TEST_F(InputFileImport, CsvTableWithUnitHeaderIsScaledAndConverted) {
  WriteFile(folder / "spectrum.csv", "nm,%\n500,50\n600,60\n");
  std::vector<std::string> texts = SpectrumLines("spectrum.csv");
  texts.push_back("Optics.Spectrum.Scale = 2");
  const MessageList messages = Apply(texts);
  ASSERT_FALSE(messages.hasError) << messages.errors[0];
  Numbers x, y;
  ASSERT_FALSE(Node("Optics.Spectrum").GetCurveData(x, y).hasError);
  ExpectNear(x, {5e-5, 6e-5}, "X in cm, not scaled");
  ExpectNear(y, {1.0, 1.2}, "Y doubled, then from %");
  EXPECT_EQ(Node("Optics.Spectrum.X").unit.givenUnit, "nm");
  EXPECT_EQ(Node("Optics.Spectrum.Y").unit.givenUnit, "%") << "the file's unit stays with the curve's axis";
  const ImportedDataRecord& data = Node("Optics.Spectrum.File").importedData;
  // The record holds the canonical path and the extension without its dot.
  EXPECT_EQ(data.widePath, PathOf("spectrum.csv"));
  EXPECT_EQ(data.extension, "csv");
  EXPECT_FALSE(Node("Optics.Spectrum.DataGroup").active) << "a csv file has no data group";
}

// Without a header the declared units apply, so 500 is read as nm and 0.5 as a plain fraction. The
// byte order mark must not become part of the first unit, and \r\n must not cling to the second.
// In the last table 0.5 um is 0.5 * 1e-4 = 5e-5 cm, and the text behind the second number is
// ignored.
TEST_F(InputFileImport, TextTablesWithoutHeaderOrWithAByteOrderMark) {
  const struct {
    const char* content;
    Numbers x, y;
  } cases[] = {
      {"500 0.5\n600 0.6", {5e-5, 6e-5}, {0.5, 0.6}},
      {"\xEF\xBB\xBFnm\t%\r\n500\t50\r\n600\t60\r\n", {5e-5, 6e-5}, {0.5, 0.6}},
      {"um;frac\n0.5, 0.5 trailing text\n", {5e-5}, {0.5}},
  };
  for (const auto& c : cases) {
    // Each case overwrites the same file, so the test relies on curve tables being read from disk
    // at each Apply, unlike images.
    WriteFile(folder / "table.txt", c.content);
    const MessageList messages = Apply(SpectrumLines("table.txt"));
    ASSERT_FALSE(messages.hasError) << c.content << ": " << messages.errors[0];
    ExpectNear(Node("Optics.Spectrum").curveX, c.x, c.content);
    ExpectNear(Node("Optics.Spectrum").curveY, c.y, c.content);
  }
  // Unit texts starting with a digit are still a header.
  WriteFile(folder / "doping.txt", "1/cm2 cm-3\n1 2\n3 4\n");
  Numbers x, y;
  std::string xUnit, yUnit;
  // Called directly, the reader returns the numbers unconverted and the unit texts as written;
  // units are resolved later, when the curve is filled.
  ASSERT_FALSE(ReadCurveTextFile(folder / "doping.txt", x, y, xUnit, yUnit).hasError);
  EXPECT_EQ(xUnit, "1/cm2");
  EXPECT_EQ(yUnit, "cm-3");
  EXPECT_EQ(x, (Numbers{1, 3}));
  EXPECT_EQ(y, (Numbers{2, 4}));
}

// An empty line after the last row already breaks a table, and so does a separator that changes
// from blank to semicolon. A header without rows and an empty file share one message. Reading
// errors give the full path, while unit errors give the name as the settings line has it.
TEST_F(InputFileImport, BrokenTextTablesNameTheFile) {
  const std::string path = (folder / "bad.csv").string();
  const struct {
    const char* content;
    std::string error;
  } cases[] = {
      {"nm\n500,50\n",
       "'" + path +
           "' file input: if a header row is present, it must consist of exactly two strings for X and Y unit"},
      {"nm % extra\n500,50\n",
       "'" + path +
           "' file input: if a header row is present, it must consist of exactly two strings for X and Y unit"},
      {"500,50\n600,60\n\n", "unable to read ascii file " + path},
      {"500 50\n600;60\n", "unable to read ascii file " + path},
      {"nm,%\n", "having trouble reading ascii file " + path},
      {"", "having trouble reading ascii file " + path},
      {"parsec,%\n500,50\n",
       "invalid X unit 'parsec' given in file 'bad.csv' (valid units are: 'km', 'm', 'dm', 'cm', 'mm', 'um', 'nm', )"},
      {"nm,s\n500,50\n",
       "invalid Y unit 's' given in file 'bad.csv' (valid units are: '1', 'frac', ' ', '%', 'percent', 'perc', )"},
  };
  for (const auto& c : cases) {
    WriteFile(path, c.content);
    EXPECT_EQ(Apply(SpectrumLines("bad.csv")).errors, Names{c.error}) << c.content;
  }
  // The content would be a valid table, so the extension alone leads to the refusal.
  WriteFile(folder / "table.xlsx", "500,50\n");
  EXPECT_EQ(Apply(SpectrumLines("table.xlsx")).errors,
            Names{"Helvar3 does not support import of Excel files, create a csv file instead"});
  EXPECT_EQ(Apply(SpectrumLines("missing.csv")).errors,
            Names{"input file '" + (folder / "missing.csv").string() + "' does not exist"});
}

// 100 nm lies below the lower X limit of 250 and is an error; 1.5 lies above the upper Y limit of
// 1 and gives only a warning. The messages show the limits in the declared units and name the File
// setting, because imported values have no line of their own.
TEST_F(InputFileImport, ImportedValuesMeetTheAxisBounds) {
  WriteFile(folder / "reflection.csv", "100,0.5\n");
  EXPECT_EQ(
      Apply({"Use.Reflection = 1", "Optics.Reflection.Type = 'file'", "Optics.Reflection.File = 'reflection.csv'"})
          .errors,
      Names{"value of 'Optics.Reflection.File' out of bounds (250 to 1.8e+3 nm)"});
  WriteFile(folder / "reflection.csv", "300,1.5\n");
  const MessageList messages =
      Apply({"Use.Reflection = 1", "Optics.Reflection.Type = 'file'", "Optics.Reflection.File = 'reflection.csv'"});
  EXPECT_FALSE(messages.hasError);
  EXPECT_EQ(messages.warnings, Names{"value of 'Optics.Reflection.File' out of bounds (0 to 1  )"});
}

// Where a backslash is an ordinary character in file names, the name would not be found unless it
// is turned into a folder separator first.
TEST_F(InputFileImport, BackslashesSeparateFolders) {
  WriteFile(folder / "data" / "spectrum.csv", "500,0.5\n");
  const MessageList messages = Apply(SpectrumLines("data\\spectrum.csv"));
  ASSERT_FALSE(messages.hasError) << messages.errors[0];
  EXPECT_EQ(Node("Optics.Spectrum.File").importedData.widePath, PathOf("data/spectrum.csv"));
  ExpectNear(Node("Optics.Spectrum").curveX, {5e-5}, "X");
}

// The file holds one curve at its root and one in group g, with different numbers so that reading
// the wrong one shows. A `unit` attribute plays the part of a table header: 0.7 um is 7e-5 cm and
// 70 % is 0.7. Without an attribute the declared unit applies.
TEST_F(InputFileImport, H5CurvesAreReadFromTheirDataGroup) {
  HDF5FileClass file;
  ASSERT_FALSE(file.CreateFile(folder / "curves.h5").hasError);
  ASSERT_FALSE(file.WriteVector("/X", Numbers{500, 600}).hasError);
  ASSERT_FALSE(file.WriteStringAttribute("/X", "unit", "nm").hasError);
  ASSERT_FALSE(file.WriteVector("/Y", Numbers{0.5, 0.6}).hasError);
  ASSERT_FALSE(file.WriteVector("/g/X", Numbers{0.7, 0.8}).hasError);
  ASSERT_FALSE(file.WriteStringAttribute("/g/X", "unit", "um").hasError);
  ASSERT_FALSE(file.WriteVector("/g/Y", Numbers{70, 80}).hasError);
  ASSERT_FALSE(file.WriteStringAttribute("/g/Y", "unit", "%").hasError);
  // Closed before Apply, so that all data is on disk when the file is read by its name.
  ASSERT_FALSE(file.Close().hasError);

  std::vector<std::string> texts = SpectrumLines("curves.h5");
  texts.push_back("Optics.Spectrum.DataGroup = 'g'");
  MessageList messages = Apply(texts);
  ASSERT_FALSE(messages.hasError) << messages.errors[0];
  ExpectNear(Node("Optics.Spectrum").curveX, {7e-5, 8e-5}, "g/X in um");
  ExpectNear(Node("Optics.Spectrum").curveY, {0.7, 0.8}, "g/Y in %");
  EXPECT_TRUE(Node("Optics.Spectrum.DataGroup").active) << "active for an .h5 file";
  EXPECT_EQ(Node("Optics.Spectrum.DataGroup").textValue, "g");
  EXPECT_TRUE(Used("Optics.Spectrum.DataGroup"));

  // Without a DataGroup line the datasets at the root of the file are read.
  messages = Apply(SpectrumLines("curves.h5"));
  ASSERT_FALSE(messages.hasError) << messages.errors[0];
  ExpectNear(Node("Optics.Spectrum").curveX, {5e-5, 6e-5}, "/X in nm");
  ExpectNear(Node("Optics.Spectrum").curveY, {0.5, 0.6}, "/Y without a unit attribute");
}

// Two settings that name one file hold the same ImageDataClass object, and the cache has a single
// entry for it.
TEST_F(InputFileImport, ImagesAreReadOncePerKey) {
  WriteTiff(folder / "lifetime.tif", TiffLayout{}, LifetimePixel);
  const std::vector<std::string> texts = {"Use.Image = 1", "Bulk.Lifetime = 'lifetime.tif'",
                                          "Bulk.LifetimeCopy = 'lifetime.tif'"};
  MessageList messages = Apply(texts);
  ASSERT_FALSE(messages.hasError) << messages.errors[0];
  const std::shared_ptr<ImageDataClass> image = Node("Bulk.Lifetime").imageData;
  ASSERT_TRUE(image);
  EXPECT_EQ(image, Node("Bulk.LifetimeCopy").imageData);
  EXPECT_EQ(SettingsRegistry::imageCache.size(), 1u);
  ASSERT_EQ(image->rowCount, 3);
  ASSERT_EQ(image->columnCount, 4);
  EXPECT_EQ(image->rows[2][3], 204.5);

  // The file changes on disk, but this thread has read it already.
  WriteTiff(folder / "lifetime.tif", TiffLayout{}, OtherPixel);
  ASSERT_FALSE(Apply(texts).hasError);
  // The file now holds -1 in each pixel, so 204.5 in the newly built tree can only come from the
  // cache.
  EXPECT_EQ(Node("Bulk.Lifetime").imageData->rows[2][3], 204.5);

  // A tree copy keeps its image when the cache is emptied for a new declaration.
  const ParameterClass copy = *root;
  // imageData is a shared_ptr, so the cache is just one owner, and emptying it does not free
  // pixels that a tree still holds.
  ClearInputFileCache();
  EXPECT_EQ(copy.children.at("Bulk").children.at("Lifetime").imageData->rows[2][3], 204.5);

  // A number table becomes an image here, one line per row, while a curve reads a .txt file as two
  // columns: the declaration of the node decides, not the extension.
  WriteFile(folder / "tau.txt", "1 2 3\n4 5 6\n");
  messages = Apply({"Use.Image = 1", "Bulk.Lifetime = 'tau.txt'", "Bulk.LifetimeCopy = 'tau.txt'"});
  ASSERT_FALSE(messages.hasError) << messages.errors[0];
  EXPECT_EQ(Node("Bulk.Lifetime").imageData->rows, (Rows{{1, 2, 3}, {4, 5, 6}}));
}

// The plain file with a byte order mark and the packed one must give the same document. Text that
// parses but is not marked as SunSolve gets one message, and text that breaks off gets another.
TEST_F(InputFileImport, SunSolveDocumentsPlainOrCompressed) {
  const nlohmann::json expected = nlohmann::json::parse(kSunSolve);
  WriteFile(folder / "plain.json", std::string("\xEF\xBB\xBF") + kSunSolve);
  WriteGzip(folder / "packed.json.gz", kSunSolve);
  for (const char* name : {"plain.json", "packed.json.gz"}) {
    const MessageList messages = Apply({"Use.Json = 1", std::string("Optical.SunSolve = '") + name + "'"});
    ASSERT_FALSE(messages.hasError) << name << ": " << messages.errors[0];
    EXPECT_EQ(Node("Optical.SunSolve").jsonDocument, expected) << name;
  }
  WriteFile(folder / "other.json", R"({"data": [1, 2]})");
  EXPECT_EQ(Apply({"Use.Json = 1", "Optical.SunSolve = 'other.json'"}).errors,
            Names{"the specified json file '" + PathOf("other.json") + "' is not a SunSolve file"});
  // The top level is a list, which has no keys, so the check for filetype has to cope with a
  // document that is not an object.
  WriteFile(folder / "list.json", R"(["SunSolve"])");
  EXPECT_EQ(Apply({"Use.Json = 1", "Optical.SunSolve = 'list.json'"}).errors,
            Names{"the specified json file '" + PathOf("list.json") + "' is not a SunSolve file"});
  WriteFile(folder / "broken.json", R"({"filetype": "SunSolve", )");
  EXPECT_EQ(Apply({"Use.Json = 1", "Optical.SunSolve = 'broken.json'"}).errors,
            Names{"trouble reading SunSolve file '" + PathOf("broken.json") + "'"});
  // A small packed file that unpacks beyond the input-file limit (257 MiB of blanks) is
  // refused when the limit is reached, not unpacked whole.
  {
    // The digit in the mode selects the fastest compression level, which is enough to shrink
    // blanks far below 2 MiB.
    gzFile file = gzopen((folder / "bomb.json.gz").c_str(), "wb1");
    ASSERT_NE(file, nullptr);
    const std::string blanks(1 << 20, ' ');
    // 257 blocks of 1 MiB go one block beyond the limit of 256 MiB.
    for (int i = 0; i < 257; ++i) ASSERT_EQ(gzwrite(file, blanks.data(), blanks.size()), static_cast<int>(blanks.size()));
    gzclose(file);
  }
  // The packed file is under 2 MiB, so the limit cannot be judged by the size on disk; the
  // unpacked bytes have to be counted.
  EXPECT_LT(std::filesystem::file_size(folder / "bomb.json.gz"), 2u << 20);
  EXPECT_EQ(Apply({"Use.Json = 1", "Optical.SunSolve = 'bomb.json.gz'"}).errors,
            Names{"input file '" + PathOf("bomb.json.gz") + "' unpacks to more than 256 MiB"});
}

// A first run copies its inputs into results.h5. The originals are then deleted, and a second run
// applies the same lines with that file as its only source. Curve, image and document must equal
// those of the first run, which are kept in `stored`.
TEST_F(InputFileImport, StoredInputsReadBackInHDF5InputMode) {
  WriteFile(folder / "data" / "spectrum.csv", "nm,%\n500,50\n600,60\n");
  WriteTiff(folder / "lifetime.tif", TiffLayout{}, LifetimePixel);
  WriteGzip(folder / "sunsolve.json.gz", kSunSolve);
  const std::vector<std::string> texts = {"Use.Curve = 1",
                                          "Optics.Spectrum.Type = 'file'",
                                          "Optics.Spectrum.File = 'data/spectrum.csv'",
                                          "Optics.Spectrum.Scale = 2",
                                          "Use.Image = 1",
                                          "Bulk.Lifetime = 'lifetime.tif'",
                                          "Bulk.LifetimeCopy = 'lifetime.tif'",
                                          "Use.Json = 1",
                                          "Optical.SunSolve = 'sunsolve.json.gz'"};

  HDF5FileClass results;
  ASSERT_FALSE(results.CreateFile(folder / "results.h5").hasError);
  // The flag and the pointer belong together: storing without a results file is an internal error.
  SettingsRegistry::storeInputs = true;
  SettingsRegistry::resultsFile = &results;
  MessageList messages = Apply(texts);
  ASSERT_FALSE(messages.hasError) << messages.errors[0];
  // Applying again writes nothing twice (the wrapper never replaces a dataset).
  messages = Apply(texts);
  ASSERT_FALSE(messages.hasError) << messages.errors[0];
  // A copy is needed because the next Apply replaces the tree.
  const ParameterClass stored = *root;

  Numbers x, y;
  std::string xUnit, yUnit;
  // The folder separator drops out of the key, so data/spectrum.csv is stored under
  // dataspectrum.csv. The numbers must go in unscaled, since Scale is applied again on reading: 50
  // gives 50 * 2 = 100 %, or 1.0, but a stored 100 would give 2.0.
  ASSERT_FALSE(results.ReadVector("/inputfiles/dataspectrum.csv/X", x).hasError);
  ASSERT_FALSE(results.ReadVector("/inputfiles/dataspectrum.csv/Y", y).hasError);
  ASSERT_FALSE(results.ReadStringAttribute("/inputfiles/dataspectrum.csv/X", "unit", xUnit).hasError);
  ASSERT_FALSE(results.ReadStringAttribute("/inputfiles/dataspectrum.csv/Y", "unit", yUnit).hasError);
  EXPECT_EQ(x, (Numbers{500, 600})) << "stored as read";
  EXPECT_EQ(y, (Numbers{50, 60})) << "stored before scaling";
  EXPECT_EQ(xUnit, "nm");
  EXPECT_EQ(yUnit, "%");
  Rows image;
  ASSERT_FALSE(results.Read2DDataset("/inputfiles/lifetime.tif", image).hasError);
  EXPECT_EQ(image, stored.children.at("Bulk").children.at("Lifetime").imageData->rows);
  // The key keeps its .gz ending although the stored text is unpacked, so the same settings line
  // finds it again.
  std::vector<std::string> documents;
  ASSERT_FALSE(results.ReadStringVector("/inputfiles/sunsolve.json.gz", documents).hasError);
  EXPECT_EQ(documents, Names{nlohmann::json::parse(kSunSolve).dump()}) << "one compact text";
  // The same file is opened again below through another object, so this one is closed first.
  ASSERT_FALSE(results.Close().hasError);

  // A new run reads the same settings from that file alone.
  std::filesystem::remove_all(folder / "data");
  std::filesystem::remove(folder / "lifetime.tif");
  std::filesystem::remove(folder / "sunsolve.json.gz");
  // Otherwise the image could come from the cache, and the second run would not prove that
  // results.h5 was read.
  ClearInputFileCache();
  SettingsRegistry::storeInputs = false;
  SettingsRegistry::resultsFile = nullptr;
  HDF5FileClass input;
  ASSERT_FALSE(input.OpenReadOnly(folder / "results.h5").hasError);
  SettingsRegistry::inputFileMode = true;
  // The registry only points to this local object, which has to stay open and alive for each Apply
  // in this mode.
  SettingsRegistry::inputFile = &input;
  messages = Apply(texts);
  ASSERT_FALSE(messages.hasError) << messages.errors[0];
  EXPECT_EQ(Node("Optics.Spectrum").curveX, stored.children.at("Optics").children.at("Spectrum").curveX);
  EXPECT_EQ(Node("Optics.Spectrum").curveY, stored.children.at("Optics").children.at("Spectrum").curveY);
  EXPECT_EQ(Node("Bulk.Lifetime").imageData->rows, stored.children.at("Bulk").children.at("Lifetime").imageData->rows);
  EXPECT_EQ(Node("Optical.SunSolve").jsonDocument, stored.children.at("Optical").children.at("SunSolve").jsonDocument);
  EXPECT_EQ(Node("Optics.Spectrum.File").importedData.widePath, "data/spectrum.csv") << "the name as written";
}

// The dataset exists but has no entries, so there is no first text to parse. That has to end in a
// read error, which names the key because no path on disk is involved.
TEST_F(InputFileImport, HDF5InputFileWithoutTheDocumentText) {
  HDF5FileClass input;
  ASSERT_FALSE(input.CreateFile(folder / "input.h5").hasError);
  ASSERT_FALSE(input.WriteStringVector("/inputfiles/sunsolve.json", {}).hasError);
  SettingsRegistry::inputFileMode = true;
  SettingsRegistry::inputFile = &input;
  EXPECT_EQ(Apply({"Use.Json = 1", "Optical.SunSolve = 'sunsolve.json'"}).errors,
            Names{"trouble reading SunSolve file '/inputfiles/sunsolve.json'"});
}

// Keys leave out folder separators, so data/spectrum.csv and dataspectrum.csv get the same key.
// One file written with either kind of slash is a single entry; two different files under one key
// are an error, since they would claim the same place in a results file.
TEST_F(InputFileImport, OneKeyOneFile) {
  EXPECT_EQ(InputFileKey("data/spectrum.csv"), "/inputfiles/dataspectrum.csv");
  EXPECT_EQ(InputFileKey("data\\spectrum.csv"), "/inputfiles/dataspectrum.csv");
  WriteFile(folder / "data" / "spectrum.csv", "500,0.5\n");
  WriteFile(folder / "dataspectrum.csv", "700,0.7\n");
  WriteFile(folder / "img" / "tau.txt", "1 2\n");

  MessageList messages =
      Apply({"Use.Curve = 1", "Optics.Spectrum.Type = 'file'", "Optics.Spectrum.File = 'data/spectrum.csv'",
             "Use.Reflection = 1", "Optics.Reflection.Type = 'file'", "Optics.Reflection.File = 'data\\spectrum.csv'",
             "Use.Image = 1", "Bulk.Lifetime = 'img/tau.txt'", "Bulk.LifetimeCopy = 'img\\tau.txt'"});
  ASSERT_FALSE(messages.hasError) << messages.errors[0];
  // The lines hold four names, two for each of the two files, because slash and backslash lead to
  // the same file.
  EXPECT_EQ(SettingsRegistry::inputFilePaths.size(), 2u) << "one entry per file";
  EXPECT_EQ(Node("Bulk.Lifetime").imageData, Node("Bulk.LifetimeCopy").imageData);

  // The path recorded by the Apply above still counts, so the clash is found although these lines
  // name only dataspectrum.csv.
  EXPECT_EQ(
      Apply({"Use.Curve = 1", "Optics.Spectrum.Type = 'file'", "Optics.Spectrum.File = 'dataspectrum.csv'"}).errors,
      Names{"input files '" + PathOf("data/spectrum.csv") + "' and '" + PathOf("dataspectrum.csv") +
            "' are both stored as '/inputfiles/dataspectrum.csv'; rename one of them"});
}

// The line still says first.csv when the tree is applied again, but the imposed name wins and its
// file has to be read, so that name and curve belong together: 700 nm gives 7e-5 cm. The existing
// tree is used because Apply would build a new one and lose the imposed name.
TEST_F(InputFileImport, AnImposedFileNameIsImportedAgain) {
  WriteFile(folder / "first.csv", "500,0.5\n");
  WriteFile(folder / "second.csv", "700,0.7\n800,0.8\n");
  const std::vector<std::string> texts = SpectrumLines("first.csv");
  ASSERT_FALSE(Apply(texts).hasError);
  ParameterClass& file = Node("Optics.Spectrum.File");
  file.textValue = "second.csv";
  file.valueImposed = true;
  // The entries are parsed afresh because the first application has set `used` flags in the old
  // ones.
  lines.clear();
  for (const std::string& text : texts) lines.push_back(MakeLines({text}).front());
  const MessageList messages = root->ApplySettingsLines(lines);
  ASSERT_FALSE(messages.hasError) << messages.errors[0];
  EXPECT_EQ(file.textValue, "second.csv");
  ExpectNear(Node("Optics.Spectrum").curveX, {7e-5, 8e-5}, "the imposed file's X");
}

// storeInputs needs resultsFile and inputFileMode needs inputFile. Both pointers are null after
// the base SetUp, and applying lines must then return an error instead of using them.
TEST_F(InputFileImport, ModesWithoutTheirFileAreInternalErrors) {
  WriteFile(folder / "tau.txt", "1 2\n");
  SettingsRegistry::storeInputs = true;
  EXPECT_EQ(Apply({"Use.Image = 1", "Bulk.Lifetime = 'tau.txt'", "Bulk.LifetimeCopy = 'tau.txt'"}).errors,
            Names{"internal: no results file to store '/inputfiles/tau.txt' in"});
  SettingsRegistry::storeInputs = false;
  SettingsRegistry::inputFileMode = true;
  // Drops what the first half has read of tau.txt, so the second half starts without it.
  ClearInputFileCache();
  // A curve and a document are tried, since both kinds need the input file. The content of tau.txt
  // does not matter here, as the absent HDF5 file is reported first.
  for (const std::vector<std::string>& texts :
       {SpectrumLines("tau.txt"), std::vector<std::string>{"Use.Json = 1", "Optical.SunSolve = 'tau.txt'"}})
    EXPECT_EQ(Apply(texts).errors, Names{"internal: no HDF5 input file to read '/inputfiles/tau.txt' from"});
}
