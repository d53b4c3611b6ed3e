// Input-file import: curve tables (text or .h5), images and SunSolve documents, from disk or
// from the HDF5 input file, copied into the results file in store mode.
#include "settings/InputFileImport.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "foundation/BoundedInputFile.h"
#include "foundation/HDF5FileClass.h"
#include "foundation/ImageDataClass.h"
#include "foundation/TextHelpers.h"
#include "settings/ParameterClass.h"
#include "settings/SettingsFileEntry.h"
#include "settings/SettingsRegistry.h"
#include "settings/ValueSyntax.h"

namespace {

using Registry = SettingsRegistry;

// Reported when input-file mode is on but no HDF5 file has been registered.
MessageList NoInputFile(const std::string& key) {
  return MessageListWithError("internal: no HDF5 input file to read '" + key + "' from");
}

MessageList NoResultsFile(const std::string& key) {
  return MessageListWithError("internal: no results file to store '" + key + "' in");
}

std::string Lowercase(std::string text) {
  // The character goes through unsigned char because tolower is undefined for negative values,
  // which bytes above 127 have where char is signed.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

void SkipByteOrderMark(std::string& text) {
  // A text shorter than three bytes compares unequal and is left as it is.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
}

// Two numbers at the start of a line, the second behind the first.
bool ReadTwoNumbers(const std::string& line, double& x, double& y) {
  // The first call reports where its number ends and the second starts from there. Text behind the
  // second number is not looked at.
  size_t end = 0;
  if (!ReadLeadingDouble(line, x, end)) return false;
  size_t second = 0;
  return ReadLeadingDouble(line.substr(end), y, second);
}

// The extension as the text after the last '.' of the file name, without the dot.
std::string ExtensionOf(const std::filesystem::path& path) {
  // "nk.v2.csv" gives "csv", and ".h5" gives "h5", where the standard library's extension() would
  // find none. Upper and lower case are kept.
  const std::string fileName = path.filename().string();
  const size_t dot = fileName.rfind('.');
  return dot == std::string::npos ? std::string() : fileName.substr(dot + 1);
}

// A relative name against the settings folder: canonical when the file exists, else the
// lexically normalized absolute path.
std::filesystem::path ResolveInputPath(const std::filesystem::path& written) {
  // An absolute path is taken as written. A relative one is brought to a single spelling, so that
  // "a/../nk.csv" and "nk.csv" count as the same source when ImportInputFile compares them.
  if (!written.is_relative()) return written;
  const std::filesystem::path joined = Registry::settingsFolder / written;
  std::error_code error;
  // The overload with an error code does not throw for a missing file; the error leads to the
  // fallback below.
  std::filesystem::path resolved = std::filesystem::canonical(joined, error);
  if (!error) return resolved;
  resolved = std::filesystem::absolute(joined, error);
  return (error ? joined : resolved).lexically_normal();
}

// The group of an .h5 curve file, as the DataGroup line of the curve group gives it.
MessageList DataGroupOf(const ParameterClass& fileNode, const SettingsLineList* lines, std::string& group) {
  MessageList messages;
  group.clear();
  const ParameterClass& curve = *fileNode.parentNode;
  // Without lines, or for a file outside a curve, the group stays empty and AxisPath looks at the
  // top of the file.
  if (lines == nullptr || curve.typeCode != ParameterTypeCode::Curve) return messages;
  const std::string key = curve.fullName.empty() ? "DataGroup" : curve.fullName + ".DataGroup";
  // Searching from the end makes the last line win when the key is written more than once. Reading
  // the line itself instead of the DataGroup node makes the result independent of which of the two
  // is applied first.
  const auto line =
      std::find_if(lines->rbegin(), lines->rend(), [&](const SettingsFileEntry& entry) { return entry.name == key; });
  if (line == lines->rend()) return messages;
  group = line->value;
  if (!RemoveEnclosingQuotes(group))
    messages.AddError("value for parameter '" + key + "' must be a 'string' (i.e. enclosed in single quotes)");
  return messages;
}

std::string AxisPath(const std::string& group, const char* axis) {
  // "/Si/nk/" with axis "X" becomes "/Si/nk/X", and both "" and "/" become "/X", so the slashes
  // around the written group do not matter.
  std::string trimmed = group;
  TrimCharLeft(trimmed, '/');
  TrimCharRight(trimmed, '/');
  return trimmed.empty() ? std::string("/") + axis : "/" + trimmed + "/" + axis;
}

// Reads back the layout that StoreCurve writes: X and Y below the key, each with a "unit"
// attribute. The attribute is required here, because StoreCurve writes it even for an empty unit.
MessageList ReadCurveFromInputFile(const std::string& key, std::vector<double>& x, std::vector<double>& y,
                                   std::string& xUnit, std::string& yUnit) {
  MessageList messages;
  HDF5FileClass* file = Registry::inputFile;
  if (file == nullptr) return NoInputFile(key);
  messages.Merge(file->ReadVector(key + "/X", x));
  if (messages.hasError) return messages;
  messages.Merge(file->ReadStringAttribute(key + "/X", "unit", xUnit));
  if (messages.hasError) return messages;
  messages.Merge(file->ReadVector(key + "/Y", y));
  if (messages.hasError) return messages;
  messages.Merge(file->ReadStringAttribute(key + "/Y", "unit", yUnit));
  return messages;
}

MessageList ReadCurveFromH5(const std::filesystem::path& path, const std::string& group, std::vector<double>& x,
                            std::vector<double>& y, std::string& xUnit, std::string& yUnit) {
  MessageList messages;
  HDF5FileClass file;
  messages.Merge(file.OpenReadOnly(path));
  if (messages.hasError) return messages;
  const std::string xPath = AxisPath(group, "X");
  const std::string yPath = AxisPath(group, "Y");
  messages.Merge(file.ReadVector(xPath, x));
  if (!messages.hasError) messages.Merge(file.ReadVector(yPath, y));
  if (!messages.hasError) {
    // A file written by other tools may lack the unit attributes: no unit then.
    if (file.HasAttribute(xPath, "unit")) messages.Merge(file.ReadStringAttribute(xPath, "unit", xUnit));
    if (file.HasAttribute(yPath, "unit")) messages.Merge(file.ReadStringAttribute(yPath, "unit", yUnit));
  }
  // The file is closed after a failed read too, and a closing error is reported only when there is
  // no earlier one to hide.
  const MessageList closed = file.Close();
  if (!messages.hasError) messages.Merge(closed);
  return messages;
}

MessageList StoreCurve(const std::string& key, const std::vector<double>& x, const std::vector<double>& y,
                       const std::string& xUnit, const std::string& yUnit) {
  MessageList messages;
  HDF5FileClass* results = Registry::resultsFile;
  if (results == nullptr) return NoResultsFile(key);
  // Several settings may use the same file, and the first one stores it. ImportInputFile has
  // already made sure that one key stands for one source.
  if (results->PathExists(key)) return messages;
  messages.Merge(results->WriteVector(key + "/X", x));
  if (!messages.hasError) messages.Merge(results->WriteStringAttribute(key + "/X", "unit", xUnit));
  if (!messages.hasError) messages.Merge(results->WriteVector(key + "/Y", y));
  if (!messages.hasError) messages.Merge(results->WriteStringAttribute(key + "/Y", "unit", yUnit));
  return messages;
}

// Parses a whole document; false for a text that is no JSON.
bool ParseJson(std::string text, nlohmann::json& document) {
  SkipByteOrderMark(text);
  try {
    // With exceptions turned off, a syntax error gives a discarded value instead. The document is
    // assigned only after success, so the caller's object is untouched on failure.
    nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded()) return false;
    document = std::move(parsed);
    return true;
  } catch (...) {
    return false;
  }
}

// Compares with the two bytes every gzip member starts with. The size is tested first, so an empty
// or one-byte text is simply not gzip.
bool IsGzip(const std::string& bytes) { return bytes.size() >= 2 && bytes[0] == '\x1f' && bytes[1] == '\x8b'; }

// Unpacks gzip data (one member or several in a row) to at most limitBytes; false when the
// data is no valid gzip or unpacks to more (then tooLarge is set).
bool Gunzip(const std::string& packed, std::string& unpacked, uint64_t limitBytes, bool& tooLarge) {
  unpacked.clear();
  tooLarge = false;
  z_stream stream{};
  // 15 window bits plus 16: gzip framing only.
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return false;
  // zlib takes a non-const pointer here but only reads the input.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  // zlib counts input in 32 bits, so the size is capped instead of wrapping around.
  stream.avail_in = static_cast<uInt>(std::min<size_t>(packed.size(), UINT32_MAX));
  std::array<char, 1 << 16> chunk{};
  int status = Z_OK;
  while (true) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
    stream.avail_out = static_cast<uInt>(chunk.size());
    status = inflate(&stream, Z_NO_FLUSH);
    const size_t produced = chunk.size() - stream.avail_out;
    // The test comes before the append, so the text never grows past the limit, however far a
    // small input would expand. At most one chunk of 64 KiB is unpacked beyond it.
    if (unpacked.size() + produced > limitBytes) {
      tooLarge = true;
      break;
    }
    unpacked.append(chunk.data(), produced);
    if (status == Z_STREAM_END) {
      // The unread input tells where this member ended. Bytes behind it that do not start another
      // member are ignored.
      const size_t consumed = packed.size() - stream.avail_in;
      // Another member may follow.
      if (stream.avail_in == 0 || !IsGzip(packed.substr(consumed, 2))) break;
      // The reset prepares for a new member but keeps the input position, so inflate goes on right
      // behind the last one.
      if (inflateReset(&stream) != Z_OK) break;
      continue;
    }
    if (status != Z_OK) break;
    // The input is used up and nothing more comes out, but no end was seen: the data is cut short.
    // Without this break the loop could go on without progress.
    if (stream.avail_in == 0 && produced == 0) break;
  }
  inflateEnd(&stream);
  // Data that stopped before its end mark counts as a failure, even though unpacked then holds the
  // part read so far.
  return !tooLarge && status == Z_STREAM_END;
}

bool IsSunSolve(const nlohmann::json& document) {
  // The order of the tests matters: find is meant for an object, and get would throw for a
  // "filetype" that is not a string.
  if (!document.is_object()) return false;
  const auto type = document.find("filetype");
  return type != document.end() && type->is_string() && type->get<std::string>() == "SunSolve";
}

}  // namespace

// Separators are dropped because HDF5 would take a '/' as a group: "data/nk.csv" becomes
// "/inputfiles/datank.csv". Both kinds of slash are dropped, so a name gives the same key in
// Windows and in Unix spelling.
std::string InputFileKey(const std::string& nameAsWritten) {
  std::string key = "/inputfiles/";
  for (char c : nameAsWritten)
    if (c != '/' && c != '\\') key += c;
  return key;
}

MessageList ReadCurveTextFile(const std::filesystem::path& path, std::vector<double>& x, std::vector<double>& y,
                              std::string& xUnit, std::string& yUnit) {
  MessageList messages;
  const std::string pathText = path.string();
  BoundedInputFile file;
  const MessageList opened = file.Open(path, inputFileLimitMiB);
  // Only a file that could not be opened gets the hint about the name; other errors, such as one
  // about the size limit, are passed on as they are.
  if (opened.hasError)
    return file.NotOpened() ? MessageListWithError("problem reading input file '" + pathText + "', check filename")
                            : opened;
  std::istream& in = file.Stream();
  std::vector<double> xs, ys;
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    // A comma is a separator, never a decimal mark: "300,1.5" becomes "300 1.5" and gives x = 300
    // and y = 1.5.
    std::replace(line.begin(), line.end(), ',', ' ');
    // The byte order mark has to go first, or the number behind it could not be read and the line
    // would be taken for a header.
    if (first && !line.empty() && static_cast<unsigned char>(line[0]) == 0xEF) line.erase(0, 3);
    double a = 0.0, b = 0.0;
    if (ReadTwoNumbers(line, a, b)) {
      xs.push_back(a);
      ys.push_back(b);
    } else if (first) {
      // Further separators are replaced only in the header, where the line is split at blanks:
      // "nm;1/cm" gives the units "nm" and "1/cm". The '\r' is what getline leaves of a Windows
      // line end.
      for (char& c : line)
        if (c == ';' || c == '\t' || c == '\r') c = ' ';
      TrimLeft(line);
      TrimRight(line);
      const std::vector<std::string> units = SplitString(line, " ");
      if (units.size() != 2 || units[0].empty() || units[1].empty()) {
        messages.AddError("'" + pathText +
                          "' file input: if a header row is present, it must consist of exactly two strings for X and "
                          "Y unit");
        return messages;
      }
      xUnit = units[0];
      yUnit = units[1];
    } else {
      // Only the first line may be a header; a later line that does not start with two numbers
      // ends the import instead of being skipped.
      messages.AddError("unable to read ascii file " + pathText);
      return messages;
    }
    first = false;
  }
  // The loop ends in the same way at the end of the file and at a read error, so the status has to
  // be asked before the data is accepted.
  if (file.Status().hasError) return file.Status();
  if (xs.empty()) {
    messages.AddError("having trouble reading ascii file " + pathText);
    return messages;
  }
  // The vectors are handed over only after the whole file was read, so an error leaves the
  // caller's x and y as they were. The units are set as soon as the header is read.
  x = std::move(xs);
  y = std::move(ys);
  return messages;
}

MessageList ReadSunSolveFile(const std::filesystem::path& path, nlohmann::json& document) {
  MessageList messages;
  const std::string pathText = path.string();
  // Read as gzip when it is packed, else (and when unpacking fails) as it is.
  std::string bytes;
  BoundedInputFile file;
  MessageList opened = file.Open(path, inputFileLimitMiB);
  if (!opened.hasError) opened = file.ReadAll(bytes);
  // A file that could not be opened goes on to the general message below, while other errors keep
  // their own text.
  if (opened.hasError && !file.NotOpened()) return opened;
  nlohmann::json parsed;
  bool read = false;
  if (!opened.hasError && IsGzip(bytes)) {
    std::string text;
    bool tooLarge = false;
    // The shift turns MiB into bytes, so 1 MiB is 1048576. The same limit holds for the packed
    // file and for its unpacked text.
    read = Gunzip(bytes, text, inputFileLimitMiB << 20, tooLarge) && ParseJson(std::move(text), parsed);
    // Too large a result is final; it does not fall back to reading the packed bytes as JSON.
    if (tooLarge)
      return MessageListWithError("input file '" + pathText + "' unpacks to more than " +
                                  std::to_string(inputFileLimitMiB) + " MiB");
  }
  // Reached with a plain file or after unpacking or parsing failed. The bytes are not needed again
  // and can be moved.
  if (!opened.hasError && !read) read = ParseJson(std::move(bytes), parsed);
  if (!read) {
    messages.AddError("trouble reading SunSolve file '" + pathText + "'");
    return messages;
  }
  if (!IsSunSolve(parsed)) {
    messages.AddError("the specified json file '" + pathText + "' is not a SunSolve file");
    return messages;
  }
  document = std::move(parsed);
  return messages;
}

MessageList ParameterClass::ImportInputFile(const SettingsLineList* lines) {
  MessageList messages;
  // Settings files written on Windows separate folders by '\'.
  const std::string written = ReplaceAll(textValue, "\\", "/");
  // The key comes from the name as written, not from the resolved path. The same setting therefore
  // finds its data again when a results file later serves as the input file, wherever the original
  // was.
  std::string key = InputFileKey(textValue);
  std::filesystem::path path = written;
  // In input-file mode nothing on disk is looked up, and the path only serves for its extension
  // and name.
  if (!Registry::inputFileMode) {
    path = ResolveInputPath(path);
    std::error_code error;
    const bool exists = std::filesystem::exists(path, error);
    if (error) return MessageListWithError("problem reading input file '" + path.string() + "', check filename");
    if (!exists) return MessageListWithError("input file '" + path.string() + "' does not exist");
  }
  importedData.widePath = path;
  // Conditions on a file setting compare this extension, so it is set here for all kinds of files
  // and before any data is read.
  importedData.extension = ExtensionOf(path);
  std::string dataGroup;
  if (importedData.extension == "h5") {
    messages.Merge(DataGroupOf(*this, lines, dataGroup));
    if (messages.hasError) return messages;
    // Two groups of one .h5 file hold different curves and need keys of their own:
    // "/inputfiles/nk.h5" with group "/Si" gives "/inputfiles/nk.h5/Si".
    key += dataGroup;
  }
  // One key, one file: the key names the data in the HDF5 files and in the image cache.
  const std::string source = Registry::inputFileMode ? written : path.string();
  // emplace keeps an existing entry, so the first file to use a key owns it. The names "a/b.csv"
  // and "ab.csv" both give "/inputfiles/ab.csv" and end in the error below, while using the same
  // file again is fine.
  const auto [known, added] = Registry::inputFilePaths.emplace(key, source);
  if (!added && known->second != source) {
    messages.AddError("input files '" + known->second + "' and '" + source + "' are both stored as '" + key +
                      "'; rename one of them");
    return messages;
  }
  switch (importedData.fileKind) {
    case 0:
      return ImportCurve(key, dataGroup);
    case 1:
      return ImportImage(key);
    case 2:
      return ImportJson(key);
    default:
      return MessageListWithError("internal: unknown input file kind " + std::to_string(importedData.fileKind) +
                                  " of '" + fullName + "'");
  }
}

MessageList ParameterClass::ImportCurve(const std::string& key, const std::string& dataGroup) {
  MessageList messages;
  // Cleared first, so that a failed import does not leave the curve of an earlier file behind.
  importedData.xData.clear();
  importedData.yData.clear();
  std::vector<double> x, y;
  std::string xUnit, yUnit;
  const std::string extension = importedData.extension;
  if (Registry::inputFileMode) {
    messages.Merge(ReadCurveFromInputFile(key, x, y, xUnit, yUnit));
  } else if (extension == "h5") {
    messages.Merge(ReadCurveFromH5(importedData.widePath, dataGroup, x, y, xUnit, yUnit));
  } else if (Lowercase(extension) == "xls" || Lowercase(extension) == "xlsx") {
    messages.AddError("Helvar3 does not support import of Excel files, create a csv file instead");
  } else {
    messages.Merge(ReadCurveTextFile(importedData.widePath, x, y, xUnit, yUnit));
  }
  if (messages.hasError) return messages;
  // Stored before scaling and conversion, with the units from the file. Reading the stored curve
  // back then goes through the same steps as the original and does not apply them twice.
  if (Registry::storeInputs) {
    messages.Merge(StoreCurve(key, x, y, xUnit, yUnit));
    if (messages.hasError) return messages;
  }
  // Only a curve group has X and Y settings whose units and bounds apply to the file. Elsewhere
  // the values are taken without conversion or checks.
  const bool inCurve = parentNode->typeCode == ParameterTypeCode::Curve;
  messages.Merge(ConvertImportedAxis(x, inCurve ? &parentNode->children["X"] : nullptr, xUnit, false, "X"));
  if (messages.hasError) return messages;
  importedData.xData = std::move(x);
  // Only Y is multiplied by the scale, which ApplyGroup puts into the File node's scaleFactor
  // before this import runs.
  messages.Merge(ConvertImportedAxis(y, inCurve ? &parentNode->children["Y"] : nullptr, yUnit, true, "Y"));
  if (messages.hasError) return messages;
  importedData.yData = std::move(y);
  return messages;
}

MessageList ParameterClass::ConvertImportedAxis(std::vector<double>& values, ParameterClass* axis,
                                                const std::string& unitText, bool scaled, const std::string& axisName) {
  MessageList messages;
  // Scaling comes before the test for an axis, so it also applies without one, and before
  // CheckBounds, so the bounds are held against the scaled values.
  if (scaled)
    for (double& value : values) value *= scaleFactor;
  if (axis == nullptr) return messages;
  // The unit read from the file becomes the axis' given unit; without one the values are in
  // the declared unit.
  axis->unit.givenUnit = unitText.empty() ? axis->unit.declaredUnit : unitText;
  // This node converts and checks in the axis' unit and bounds and then gets its own back.
  const UnitRecord ownUnit = unit;
  const BoundsRecord ownBounds = BoundsOf(*this);
  const double ownValue = doubleValue;
  unit = axis->unit;
  SetBoundsRecord(*this, BoundsOf(*axis));
  for (double& value : values) {
    // ApplyUnit and CheckBounds work on this node's own doubleValue, so each number passes through
    // it and is taken back once it is converted and checked.
    doubleValue = value;
    MessageList converted = ApplyUnit();
    if (converted.hasError) {
      const std::string& unitError = converted.errors.front();
      // Cuts the list of units out of ApplyUnit's message by its wording. The part taken starts
      // behind the opening parenthesis, which the new message adds again; if the wording is not
      // found, the whole text is used.
      const size_t list = unitError.find("(valid units are: ");
      const std::string validUnits = list == std::string::npos ? unitError : unitError.substr(list + 1);
      messages.AddError("invalid " + axisName + " unit '" + unit.givenUnit + "' given in file '" +
                        importedData.widePath.filename().string() + "' (" + validUnits);
      // Leaves the loop instead of returning, because the node's own unit, bounds and value must
      // still be put back below.
      break;
    }
    messages.Merge(CheckBounds());
    if (messages.hasError) break;
    value = doubleValue;
  }
  unit = ownUnit;
  SetBoundsRecord(*this, ownBounds);
  doubleValue = ownValue;
  return messages;
}

MessageList ParameterClass::ImportImage(const std::string& key) {
  MessageList messages;
  // A reference to the slot in the cache, so the image created below is also entered there. Nodes
  // with the same key share one image, and the file is read once for all of them.
  std::shared_ptr<ImageDataClass>& cached = Registry::imageCache[key];
  if (!cached) cached = std::make_shared<ImageDataClass>();
  imageData = cached;
  // No rows means that the image has not been loaded yet.
  if (cached->rows.empty()) {
    if (Registry::inputFileMode) {
      if (Registry::inputFile == nullptr) return NoInputFile(key);
      std::vector<std::vector<double>> rows;
      messages.Merge(Registry::inputFile->Read2DDataset(key, rows));
      if (messages.hasError) return messages;
      messages.Merge(cached->SetFrom2DVector(rows));
    } else {
      messages.Merge(cached->ReadFile(importedData.widePath));
    }
    if (messages.hasError) return messages;
  }
  if (Registry::storeInputs) {
    HDF5FileClass* results = Registry::resultsFile;
    if (results == nullptr) return NoResultsFile(key);
    // Stands outside the loading step, so an image that came from the cache is still written to a
    // results file that lacks it.
    if (!results->PathExists(key)) messages.Merge(results->WriteImageData(key, *cached));
  }
  return messages;
}

MessageList ParameterClass::ImportJson(const std::string& key) {
  MessageList messages;
  // Emptied first, so a failed import leaves no document from an earlier file.
  jsonDocument = nlohmann::json();
  nlohmann::json document;
  if (Registry::inputFileMode) {
    if (Registry::inputFile == nullptr) return NoInputFile(key);
    std::vector<std::string> texts;
    messages.Merge(Registry::inputFile->ReadStringVector(key, texts));
    if (messages.hasError) return messages;
    // The document is stored as a single string, so only the first one counts. The message names
    // the key because there is no file on disk to point to.
    if (texts.empty() || !ParseJson(texts.front(), document))
      return MessageListWithError("trouble reading SunSolve file '" + key + "'");
  } else {
    messages.Merge(ReadSunSolveFile(importedData.widePath, document));
    if (messages.hasError) return messages;
  }
  jsonDocument = document;
  if (Registry::storeInputs) {
    HDF5FileClass* results = Registry::resultsFile;
    if (results == nullptr) return NoResultsFile(key);
    if (!results->PathExists(key)) {
      // An indent of -1 puts everything on one line. Bytes that are not valid UTF-8 are replaced,
      // where the default handling would throw.
      const std::string compact = document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      messages.Merge(results->WriteStringVector(key, {compact}));
    }
  }
  return messages;
}
