/*
 * Loads the description of a results file into the reader's fields and answers later queries about
 * single datasets, band diagrams and losses. Read comes first: it stores the path and the flags
 * that the queries use to find their groups. No file handle is kept between calls; each query
 * opens the file anew through WithFile or QueryFile. Before values are read, their dataset is
 * compared with the kind and shape that the reader expects, and the reading methods stop at an
 * error and hand it up in a MessageList.
 */
#include "results/ResultsReaderClass.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <system_error>

#include "foundation/HDF5FileClass.h"
#include "foundation/NumericHelpers.h"

namespace {

// Paths of the narrow file functions are limited to 255 bytes, a rule kept for results files
// that travel between systems.
constexpr size_t maxPathBytes = 255;

// Each name starts with a slash because ReadLayers appends it directly to a group path. The order
// must match the array of output pointers in ReadBandDiagram, since both are walked with the same
// index.
const char* const bandQuantities[4] = {"/conduction band edge", "/valence band edge",
                                       "/electron quasi-Fermi potential",
                                       "/hole quasi-Fermi potential"};

// Builds the names of numbered groups: "/Optim/Goal" with index 2 gives "/Optim/Goal(2)". The
// callers count from 1, while the vectors that take the records count from 0.
std::string Indexed(const std::string& text, int32_t index) {
  return text + "(" + std::to_string(index) + ")";
}

// The shortest text that reads back as the same double, for values named in messages.
std::string ExactText(double value) {
  // The shortest form of a double takes at most 24 characters, so the buffer is ample and "?" is a
  // mere fallback.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string("?");
}

std::string Damaged(const std::string& what) { return what + "; the results file is damaged"; }

// Opens the file read-only, runs body(file) and closes the file again, also on failure.
template <typename Body>
MessageList WithFile(const std::filesystem::path& path, const char* operation, Body body) {
  MessageList messages;
  try {
    HDF5FileClass file;
    messages.Merge(file.OpenReadOnly(path, resultsFileLimitMiB));
    // When the file does not open, body is not run and the caller's outputs stay as they were.
    if (messages.hasError) return messages;
    messages.Merge(body(file));
    // The close also runs after body has reported errors, and its own messages join them. An
    // exception skips this line and leaves the file to the destructor.
    messages.Merge(file.Close());
  } catch (const std::exception& error) {
    messages.AddError(std::string("internal: ") + operation + " of results file '" +
                      path.string() + "' failed: " + error.what());
  } catch (...) {
    messages.AddError(std::string("internal: ") + operation + " of results file '" +
                      path.string() + "' failed");
  }
  return messages;
}

// As WithFile for a query without messages: unopened gives the fallback answer.
template <typename Answer, typename Body>
Answer QueryFile(const std::filesystem::path& path, Answer unopened, Answer failed, Body body) {
  // The two fallbacks are separate so that a caller can tell a file that does not open from a
  // query that throws. IsSpatialDetailed, for one, answers true to the first and false to the
  // second.
  try {
    HDF5FileClass file;
    if (file.OpenReadOnly(path, resultsFileLimitMiB).hasError) return unopened;
    const Answer answer = body(file);
    file.Close();
    return answer;
  } catch (...) {
    return failed;
  }
}

// What a dataset must be before the reader reads it: its rank, each extent (-1 for any) and
// whether it holds numbers or texts; someExtent is any but 0. A path that does not exist passes: the read itself then
// reports it with its own message.
using ValueKind = HDF5FileClass::ValueKind;
constexpr int64_t anyExtent = -1;
constexpr int64_t someExtent = -2;  // any but 0

std::string ShapeText(const std::vector<uint64_t>& extents) {
  if (extents.empty()) return "a single value";
  std::string text;
  // Extents of 3 and 4 give "3 x 4 values"; a dataset of rank 0 has no extents and was named
  // above.
  for (uint64_t extent : extents) text += (text.empty() ? "" : " x ") + std::to_string(extent);
  return text + " values";
}

// Compares kind, then rank, then extents, and reports the first mismatch only. The extents can be
// compared by index because the ranks are known to be equal by then.
MessageList CheckShape(HDF5FileClass& file, const std::string& path, ValueKind kind,
                       const std::vector<int64_t>& extents) {
  MessageList messages;
  std::vector<uint64_t> found;
  ValueKind foundKind = ValueKind::other;
  if (!file.GetDatasetShape(path, found, foundKind)) {
    // A path that exists without a dataset shape, such as a group, is an error here; a missing
    // path passes.
    if (file.PathExists(path)) messages.AddError(Damaged("'" + path + "' is no dataset"));
    return messages;
  }
  if (foundKind != kind) {
    messages.AddError(Damaged("dataset '" + path + "' holds " +
                              (foundKind == ValueKind::text ? std::string("texts")
                               : foundKind == ValueKind::number ? std::string("numbers")
                                                                : std::string("values of another type")) +
                              " where " + (kind == ValueKind::text ? "texts" : "numbers") + " belong"));
    return messages;
  }
  if (found.size() != extents.size()) {
    messages.AddError(Damaged("dataset '" + path + "' has rank " + std::to_string(found.size()) +
                              " where rank " + std::to_string(extents.size()) + " belongs"));
    return messages;
  }
  for (size_t k = 0; k < extents.size(); ++k) {
    // The marker for "any but 0" is negative and turns into a huge unsigned number here, so it
    // matches no real extent and reaches the test below.
    if (extents[k] == anyExtent || found[k] == static_cast<uint64_t>(extents[k])) continue;
    if (extents[k] == someExtent) {
      if (found[k] > 0) continue;
      messages.AddError(Damaged("dataset '" + path + "' holds no values"));
      return messages;
    }
    // Open extents take the found size, so that the message differs only where a fixed size was
    // missed. Expecting any x 3 and finding 7 x 2 gives "holds 7 x 2 values where 7 x 3 values
    // belong".
    std::vector<uint64_t> expected;
    for (size_t j = 0; j < extents.size(); ++j)
      expected.push_back(extents[j] < 0 ? found[j] : static_cast<uint64_t>(extents[j]));
    messages.AddError(Damaged("dataset '" + path + "' holds " + ShapeText(found) + " where " +
                              ShapeText(expected) + " belong"));
    return messages;
  }
  return messages;
}

// A table of numbers of rank minRank to maxRank, any extents: the read that follows checks the
// number of values against the sweep.
MessageList CheckNumberTable(HDF5FileClass& file, const std::string& path, size_t minRank,
                             size_t maxRank) {
  std::vector<uint64_t> shape;
  ValueKind kind = ValueKind::other;
  const size_t rank = file.GetDatasetShape(path, shape, kind) ? shape.size() : minRank;
  // A rank inside the limits is expected as found and passes. One outside is moved to the nearest
  // limit, so with limits 1 and 2 a dataset of rank 3 is reported as having rank 3 where rank 2
  // belongs. A missing dataset takes minRank and passes CheckShape.
  const size_t expected = std::clamp(rank, minRank, maxRank);
  return CheckShape(file, path, ValueKind::number, std::vector<int64_t>(expected, anyExtent));
}

// A count attribute: a negative value means the file is damaged.
MessageList ReadCount(HDF5FileClass& file, const std::string& path, const std::string& name,
                      int32_t& count) {
  // Read into a local first: count changes only when the value is valid, so a failed read leaves
  // the caller's number alone.
  int32_t value = 0;
  MessageList messages = file.ReadNumericAttribute(path, name, value);
  if (messages.hasError) return messages;
  if (value < 0) {
    messages.AddError(Damaged("attribute '" + name + "' of '" + path + "' holds " +
                              std::to_string(value) + ", which is no count"));
    return messages;
  }
  count = value;
  return messages;
}

// The grid of a maps or spatial group: its counts "Nx", "Ny" and "Nz" (where present) are at
// least 1, and each axis "X", "Y" and "Z" that the group holds has as many positions as its
// count says, so the plots never size their data from a count the file does not back.
MessageList CheckGrid(HDF5FileClass& file, const std::string& group) {
  MessageList messages;
  // A missing group is no error at this point.
  if (!file.PathExists(group)) return messages;
  int32_t detailed = 0;
  // An absent attribute counts as 0, which means not detailed, and the axes are then checked.
  file.ReadIntAttributeOrZero(group, "isDetailed", detailed);
  const std::pair<const char*, const char*> axes[] = {{"Nx", "X"}, {"Ny", "Y"}, {"Nz", "Z"}};
  for (const auto& [countName, axis] : axes) {
    const std::string name = countName;
    if (!file.HasAttribute(group, name)) continue;
    int32_t count = 0;
    messages.Merge(ReadCount(file, group, name, count));
    if (messages.hasError) return messages;
    // ReadCount has already refused negative values, so 0 is the only value that can arrive here
    // and the message may name it outright.
    if (count < 1) {
      messages.AddError(Damaged("attribute '" + name + "' of '" + group + "' holds 0, which is no count of grid positions"));
      return messages;
    }
    // The detailed solver's depth axis is its own, not the count's.
    const std::string axisPath = group + "/" + axis;
    if (detailed != 0 || !file.PathExists(axisPath)) continue;
    // With "Nx" at 50, "X" must be a dataset of rank 1 with exactly 50 numbers.
    messages.Merge(CheckShape(file, axisPath, ValueKind::number, {count}));
    if (messages.hasError) return messages;
  }
  return messages;
}

// Two datasets read as the x and y of one curve must hold the same number of values.
MessageList CheckSameLength(const std::string& xPath, const std::vector<double>& x,
                            const std::string& yPath, const std::vector<double>& y) {
  MessageList messages;
  if (x.size() != y.size())
    messages.AddError(Damaged("datasets '" + xPath + "' and '" + yPath + "' hold " +
                              std::to_string(x.size()) + " and " + std::to_string(y.size()) +
                              " values"));
  return messages;
}

// The text attribute when the object carries it, else empty.
MessageList ReadOptionalText(HDF5FileClass& file, const std::string& path, const std::string& name,
                             std::string& text) {
  if (!file.HasAttribute(path, name)) {
    text.clear();
    return MessageList();
  }
  return file.ReadStringAttribute(path, name, text);
}

bool Contains(const std::string& text, const char* piece) {
  return text.find(piece) != std::string::npos;
}

// Compares whole names, unlike Contains. One-letter names such as "R" and "A" need this, because
// as substrings they would also match "Rext" and "Aext".
bool IsOneOf(const std::string& text, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (text == name) return true;
  return false;
}

// Loss terms that are no bar of the breakdown (generation, totals, the terminal power),
// and with avoidableOnly the unavoidable ones.
bool SkipLoss(const std::string& name, bool avoidableOnly, bool hasEscape) {
  // Matching a part of the name catches the forms with a side prefix too, such as "front: " before
  // the term. "terminal power" must match in full.
  if (Contains(name, "generat") || name == "terminal power" || Contains(name, "usable illumination"))
    return true;
  if (IsOneOf(name, {"A", "front: A", "rear: A"}) || Contains(name, "AbbBulk")) return true;
  if (IsOneOf(name, {"R", "front: R", "rear: R"}) || Contains(name, "Rtot")) return true;
  // With avoidableOnly the decision ends here and hasEscape plays no part: "light-trapping
  // (avoidable)" is kept whether or not an escape loss is listed.
  if (avoidableOnly)
    return Contains(name, "Resc") || Contains(name, "Appp") || Contains(name, "Apar") ||
           IsOneOf(name, {"T", "front: T", "rear: T"}) ||
           Contains(name, "light-trapping (unavoidable)");
  // The light-trapping terms and the escape loss are alternatives in the full breakdown: once a
  // "Resc" dataset exists, both light-trapping terms are dropped; without one, both stay.
  return hasEscape && (Contains(name, "light-trapping (avoidable)") ||
                       Contains(name, "light-trapping (unavoidable)"));
}

// The external reflection and absorption read for one side of the device.
struct SideLosses {
  // Put before a loss name to find this side's terms; it is empty for names that carry no side.
  // The value aext below means something only while hasAext is true.
  const char* prefix;
  bool hasRext = false;
  bool hasAext = false;
  double aext = 0;
};

}  // namespace

// Takes in the path, then the flags, and lets the flags decide which further parts are read. An
// error ends the work and leaves the fields filled so far as they are, so the caller must look at
// the messages before using them.
MessageList ResultsReaderClass::Read(const std::filesystem::path& path) {
  MessageList messages;
  try {
    std::error_code ignored;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
    // When the absolute path can not be formed the result is empty, and the length of the path as
    // given is tested instead. The limit counts bytes, not characters: a path of 255 bytes passes
    // and one of 256 is refused.
    const bool tooLong = (absolute.empty() ? path : absolute).string().size() > maxPathBytes;
    fileName = path;
    if (tooLong) {
      messages.AddError(
          "the absolute path of the resultsfile is too long, please shorten folder and / or "
          "file names");
      return messages;
    }
  } catch (...) {
    messages.AddError("internal: the results file path could not be taken in");
    return messages;
  }
  return WithFile(fileName, "reading", [&](HDF5FileClass& file) {
    // The flags come first because each branch below depends on them.
    MessageList read = ReadFlags(file);
    if (read.hasError) return read;
    if (isSnapshot) {
      // At least one name is required, so a snapshot file that passes has something to list.
      read.Merge(CheckShape(file, "/SnapshotNames", ValueKind::text, {someExtent}));
      if (read.hasError) return read;
      read.Merge(file.ReadStringVector("/SnapshotNames", snapshotNames));
      if (read.hasError) return read;
    }
    // The fixed groups "/Spatial" and "/Maps" are checked only for a file with neither sweep nor
    // snapshots.
    if (!isSweep && !isSnapshot) {
      if (isSpatial) read.Merge(CheckGrid(file, "/Spatial"));
      if (isMaps && !read.hasError) read.Merge(CheckGrid(file, "/Maps"));
      if (read.hasError) return read;
    }
    hasLosses = !(isDetailed || isSnapshot);
    // Set before the sweep is read: a file without a sweep counts as one point, and a sweep with
    // group A alone keeps 1 for B. ReadHasResults multiplies the two, so 8 points in A and no
    // group B must give 8 values.
    nPointsA = nPointsB = 1;
    if (isSweep) {
      read.Merge(ReadSweep(file));
      if (read.hasError) return read;
    }
    if (isOptim) read.Merge(ReadOptim(file));
    return read;
  });
}

MessageList ResultsReaderClass::ReadFlags(HDF5FileClass& file) {
  MessageList messages;
  const std::pair<const char*, bool*> required[] = {{"isSweep", &isSweep},
                                                    {"isOptim", &isOptim},
                                                    {"isCurves", &isCurves},
                                                    {"isMaps", &isMaps},
                                                    {"isSpatial", &isSpatial}};
  for (const auto& [name, flag] : required) {
    int32_t value = 0;
    // A missing or unreadable flag of this list ends the read with an error, while the flags
    // before it are already set.
    messages.Merge(file.ReadNumericAttribute("/", name, value));
    if (messages.hasError) return messages;
    *flag = value != 0;
  }
  const std::pair<const char*, bool*> optional[] = {
      {"isTransient", &isTransient}, {"isSnapshot", &isSnapshot}, {"isDetailed", &isDetailed}};
  for (const auto& [name, flag] : optional) {
    int32_t value = 0;
    // These flags may be absent; they then become false without a message.
    file.ReadIntAttributeOrZero("/", name, value);
    *flag = value != 0;
  }
  return messages;
}

// Reads group A, then group B if there is one, and the table of finished points last, because the
// size of that table is checked against nPointsA and nPointsB.
MessageList ResultsReaderClass::ReadSweep(HDF5FileClass& file) {
  MessageList messages = ReadCount(file, "/Sweep", "NGroups", nGroups);
  if (messages.hasError) return messages;
  messages.Merge(ReadCount(file, "/Sweep", "NGroupA", nGroupA));
  if (messages.hasError) return messages;
  messages.Merge(ReadSweepGroup(file, "A", nGroupA, sweepGroupA, nPointsA));
  if (messages.hasError) return messages;
  if (nGroups > 1) {
    messages.Merge(ReadCount(file, "/Sweep", "NGroupB", nGroupB));
    if (messages.hasError) return messages;
    messages.Merge(ReadSweepGroup(file, "B", nGroupB, sweepGroupB, nPointsB));
    if (messages.hasError) return messages;
  }
  messages.Merge(ReadHasResults(file));
  return messages;
}

// The parameters of one group step together: point k takes the k-th value of each. Two parameters
// with 5 values each therefore make 5 points, not 25, and their lengths must agree. Points along A
// and along B are combined with each other in ReadHasResults.
MessageList ResultsReaderClass::ReadSweepGroup(HDF5FileClass& file, const std::string& letter,
                                               int32_t count,
                                               std::vector<SweepGroupRecord>& records,
                                               int32_t& points) {
  MessageList messages;
  records.clear();
  size_t groupPoints = 0;  // values of the first parameter that has values; 0 before it
  for (int32_t i = 1; i <= count; ++i) {
    // For letter A and the first parameter this is "/Sweep/GroupA(1)/Values".
    const std::string path = Indexed("/Sweep/Group" + letter, i) + "/Values";
    SweepGroupRecord record;
    messages.Merge(file.ReadStringAttribute(path, "Parameter", record.parameter));
    if (messages.hasError) return messages;
    messages.Merge(file.ReadStringAttribute(path, "Type", record.type));
    if (messages.hasError) return messages;
    size_t length = 0;
    const bool numbers = record.type == "double" || record.type == "int";
    // The type text decides whether numbers or texts are expected. A type outside the three known
    // ones is not checked, as its values are not read.
    if (numbers || record.type == "string") {
      messages.Merge(CheckShape(file, path, numbers ? ValueKind::number : ValueKind::text,
                                {anyExtent}));
      if (messages.hasError) return messages;
    }
    if (numbers) {
      messages.Merge(file.ReadVector(path, record.values));
      if (messages.hasError) return messages;
      length = record.values.size();
      if (record.type == "int") {
        for (double value : record.values) {
          const double whole = std::trunc(value);
          // Written as a negated range test so that NaN, which fails both comparisons, is refused
          // as well. The test must come before the cast, because converting a double outside the
          // range of int32_t is undefined.
          if (!(whole >= std::numeric_limits<int32_t>::min() &&
                whole <= std::numeric_limits<int32_t>::max())) {
            messages.AddError("sweep value '" + ExactText(value) + "' of '" +
                              record.parameter + "' is not a whole number in the 32-bit range");
            return messages;
          }
          record.intValues.push_back(static_cast<int32_t>(whole));
        }
        // A record of type "int" ends up with its numbers in intValues only. The length was taken
        // before this, so emptying the doubles does not affect the count.
        record.values.clear();
      } else {
        messages.Merge(file.ReadStringAttribute(path, "Unit", record.unit));
        if (messages.hasError) return messages;
      }
    } else if (record.type == "string") {
      messages.Merge(file.ReadStringVector(path, record.stringValues));
      if (messages.hasError) return messages;
      length = record.stringValues.size();
    } else {
      // The record is kept without values so that entry i - 1 still belongs to parameter i of the
      // file. It takes no part in the length comparison and leaves points unchanged.
      records.push_back(std::move(record));
      continue;
    }
    // The upper limit lets the length fit into points. Refusing 0 also keeps 0 free as the mark in
    // groupPoints that no parameter has set the length yet.
    if (length == 0 || length > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
      messages.AddError(Damaged("dataset '" + path + "' holds " + std::to_string(length) +
                                " sweep values"));
      return messages;
    }
    if (groupPoints != 0 && length != groupPoints) {
      messages.AddError("the swept parameters of group " + letter +
                        " in the results file have different numbers of values (" +
                        std::to_string(groupPoints) + " and " + std::to_string(length) + ")");
      return messages;
    }
    groupPoints = length;
    points = static_cast<int32_t>(length);
    records.push_back(std::move(record));
  }
  return messages;
}

MessageList ResultsReaderClass::ReadHasResults(HDF5FileClass& file) {
  const std::string path = "/Sweep/hasResults";
  std::vector<double> values;
  // One row of points may be stored as a vector, hence rank 1 beside rank 2; the product of the
  // point counts is compared below either way.
  MessageList messages = CheckNumberTable(file, path, 1, 2);
  if (messages.hasError) return messages;
  messages.Merge(file.ReadDoubleDataInGroup(path, values));
  if (messages.hasError) return messages;
  const size_t columns = static_cast<size_t>(nPointsA);
  const size_t rows = static_cast<size_t>(nPointsB);
  if (values.size() != columns * rows) {
    messages.AddError(Damaged("dataset '" + path + "' holds " + std::to_string(values.size()) +
                              " values, but the sweep has " + std::to_string(nPointsA) + " x " +
                              std::to_string(nPointsB) + " points"));
    return messages;
  }
  // The table is built aside and moved in at the end, so hasResults keeps its old content on every
  // error return above. It is indexed [ib][ia], with the A point running fastest in the file: with
  // 3 points in A and 2 in B, values[4] lands in bits[1][1].
  std::vector<std::vector<bool>> bits(rows, std::vector<bool>(columns));
  for (size_t ib = 0; ib < rows; ++ib)
    for (size_t ia = 0; ia < columns; ++ia) bits[ib][ia] = values[ib * columns + ia] != 0;
  hasResults = std::move(bits);
  return messages;
}

// Reads the goals before the variables, because the goals settle optimKind, and only the "nlsq"
// kind has confidence intervals, goal curves and fit curves to read.
MessageList ResultsReaderClass::ReadOptim(HDF5FileClass& file) {
  MessageList messages = ReadCount(file, "/Optim", "NVariable", nVariable);
  if (messages.hasError) return messages;
  messages.Merge(ReadCount(file, "/Optim", "NGoals", nGoals));
  if (messages.hasError) return messages;
  optimKind = nGoals > 1 ? "nlsq" : "single";
  optimGoals.clear();
  for (int32_t i = 1; i <= nGoals; ++i) {
    OptimGoalRecord goal;
    messages.Merge(file.ReadStringAttribute(Indexed("/Optim/Goal", i), "Type", goal.type));
    if (messages.hasError) return messages;
    // A single goal also makes the problem "nlsq" when its type is "curve"; two or more goals do
    // so whatever their types.
    if (goal.type == "curve") optimKind = "nlsq";
    optimGoals.push_back(std::move(goal));
  }
  const bool nlsq = optimKind == "nlsq";
  optimVariables.clear();
  for (int32_t i = 1; i <= nVariable; ++i) {
    OptimVariableRecord variable;
    messages.Merge(file.ReadStringAttribute(Indexed("/Optim/Variable", i), "Parameter",
                                            variable.parameter));
    if (messages.hasError) return messages;
    const std::string path = "/Scalars/Optim/" + variable.parameter;
    // Ranks 0 to 2 are accepted, so the value may be stored as a true scalar or inside a vector or
    // matrix.
    messages.Merge(CheckNumberTable(file, path, 0, 2));
    if (messages.hasError) return messages;
    messages.Merge(file.ReadScalar(path, variable.value));
    if (messages.hasError) return messages;
    if (nlsq) {
      // The interval lies beside the value under the same name with a suffix. Outside "nlsq" it is
      // not looked for, and confidence95 keeps its initial value.
      messages.Merge(CheckNumberTable(file, path + "_0.95CI", 0, 2));
      if (messages.hasError) return messages;
      messages.Merge(file.ReadScalar(path + "_0.95CI", variable.confidence95));
      if (messages.hasError) return messages;
    }
    optimVariables.push_back(std::move(variable));
  }
  if (nlsq) {
    for (int32_t i = 1; i <= nGoals; ++i) {
      // The goal loop above has stored exactly nGoals records, or returned, so index i - 1 is
      // valid here.
      messages.Merge(ReadGoalCurves(file, i, optimGoals[static_cast<size_t>(i - 1)]));
      if (messages.hasError) return messages;
    }
  }
  messages.Merge(ReadFitCurves(file));
  return messages;
}

// Fills the curve data of one goal. Every goal of an "nlsq" problem has measured and fitted y
// values; only the type "curve" adds x values, result names and a fit range.
MessageList ResultsReaderClass::ReadGoalCurves(HDF5FileClass& file, int32_t index,
                                               OptimGoalRecord& goal) {
  const std::string yGoalPath = Indexed("/Curves/Optim/YGoal", index);
  const std::string yFitPath = Indexed("/Curves/Optim/YFit", index);
  MessageList messages = CheckShape(file, yGoalPath, ValueKind::number, {someExtent});
  messages.Merge(CheckShape(file, yFitPath, ValueKind::number, {someExtent}));
  if (messages.hasError) return messages;
  messages.Merge(file.ReadVector(yGoalPath, goal.yGoal));
  if (messages.hasError) return messages;
  messages.Merge(file.ReadVector(yFitPath, goal.yFit));
  if (messages.hasError) return messages;
  messages.Merge(file.ReadStringAttribute(yGoalPath, "Unit", goal.yUnit));
  // Goals of other types end here, with their x vectors and the split by range left empty.
  if (messages.hasError || goal.type != "curve") return messages;

  const std::string xGoalPath = Indexed("/Curves/Optim/XGoal", index);
  const std::string xFitPath = Indexed("/Curves/Optim/XFit", index);
  const std::string goalPath = Indexed("/Optim/Goal", index);
  messages.Merge(CheckShape(file, xGoalPath, ValueKind::number, {someExtent}));
  if (messages.hasError) return messages;
  messages.Merge(CheckShape(file, xFitPath, ValueKind::number, {someExtent}));
  if (messages.hasError) return messages;
  messages.Merge(file.ReadVector(xGoalPath, goal.xGoal));
  if (messages.hasError) return messages;
  messages.Merge(file.ReadVector(xFitPath, goal.xFit));
  if (messages.hasError) return messages;
  messages.Merge(file.ReadStringAttribute(xGoalPath, "Unit", goal.xUnit));
  if (messages.hasError) return messages;
  messages.Merge(file.ReadStringAttribute(goalPath, "XResultName", goal.xResultName));
  if (messages.hasError) return messages;
  messages.Merge(file.ReadStringAttribute(goalPath, "YResultName", goal.yResultName));
  if (messages.hasError) return messages;
  int32_t hasRange = 0;
  messages.Merge(file.ReadNumericAttribute(goalPath, "hasRange", hasRange));
  if (messages.hasError) return messages;
  goal.hasRange = hasRange != 0;
  // Equal lengths are needed before the split below, which uses one index for both x and y of the
  // goal. The fitted curve is checked apart, as it may have a different number of points than the
  // goal.
  messages.Merge(CheckSameLength(xGoalPath, goal.xGoal, yGoalPath, goal.yGoal));
  messages.Merge(CheckSameLength(xFitPath, goal.xFit, yFitPath, goal.yFit));
  if (messages.hasError) return messages;

  goal.xGoalInRange.clear();
  goal.xGoalOutOfRange.clear();
  goal.yGoalInRange.clear();
  goal.yGoalOutOfRange.clear();
  // Without a range the whole goal curve takes part, so the two out-of-range vectors stay empty.
  if (!goal.hasRange) {
    goal.xGoalInRange = goal.xGoal;
    goal.yGoalInRange = goal.yGoal;
    return messages;
  }
  messages.Merge(file.ReadDoubleAttribute(goalPath, "Xmin", goal.xMin));
  if (messages.hasError) return messages;
  messages.Merge(file.ReadDoubleAttribute(goalPath, "Xmax", goal.xMax));
  if (messages.hasError) return messages;
  // A NaN x compares false both ways and so takes part in the fit.
  for (size_t k = 0; k < goal.xGoal.size(); ++k) {
    // Both limits belong to the range: with Xmin 0.3 and Xmax 0.6, points at 0.3 and 0.6 are
    // inside and one at 0.7 is outside. The x and y of a point go to the same side, so the pairs
    // stay matched.
    const bool outside = goal.xGoal[k] < goal.xMin || goal.xGoal[k] > goal.xMax;
    (outside ? goal.xGoalOutOfRange : goal.xGoalInRange).push_back(goal.xGoal[k]);
    (outside ? goal.yGoalOutOfRange : goal.yGoalInRange).push_back(goal.yGoal[k]);
  }
  return messages;
}

// Lists every dataset under "/Curves/Optim", including the goal and fit curves that ReadGoalCurves
// has read, and collects their labels without loading values.
MessageList ResultsReaderClass::ReadFitCurves(HDF5FileClass& file) {
  MessageList messages;
  fitCurveNames.clear();
  if (optimKind != "nlsq") return messages;
  const std::string group = "/Curves/Optim";
  messages.Merge(file.ListDatasetNames(group, fitCurveNames));
  if (messages.hasError) return messages;
  const size_t count = fitCurveNames.size();
  // The five lists share one index with fitCurveNames. They are sized up front so that each
  // attribute can be read directly into its slot.
  fitCurveUnits.resize(count);
  fitCurvePaths.resize(count);
  fitCurveDescriptions.resize(count);
  fitCurveGroups.resize(count);
  for (size_t k = 0; k < count; ++k) {
    const std::string path = group + "/" + fitCurveNames[k];
    fitCurvePaths[k] = path;
    // Each curve must have a unit, while a missing description or group just gives an empty text.
    messages.Merge(file.ReadStringAttribute(path, "Unit", fitCurveUnits[k]));
    if (messages.hasError) return messages;
    messages.Merge(ReadOptionalText(file, path, "Description", fitCurveDescriptions[k]));
    messages.Merge(ReadOptionalText(file, path, "Group", fitCurveGroups[k]));
    if (messages.hasError) return messages;
  }
  return messages;
}

bool ResultsReaderClass::HasDataset(const std::string& path) {
  // Answers true when the file can not be opened or the query throws, so true does not prove that
  // the dataset exists; a following read then gives the reason.
  return QueryFile(fileName, true, true, [&](HDF5FileClass& file) { return file.PathExists(path); });
}

MessageList ResultsReaderClass::GetTextAttribute(const std::string& path, const std::string& name,
                                                 std::string& text) {
  // Read into a local so that text keeps its old value on an error. A missing attribute is no
  // error and makes text empty, so the description, group and unit queries return an empty text
  // for it.
  std::string read;
  MessageList messages = WithFile(fileName, "an attribute query", [&](HDF5FileClass& file) {
    return ReadOptionalText(file, path, name, read);
  });
  if (!messages.hasError) text = std::move(read);
  return messages;
}

MessageList ResultsReaderClass::GetDatasetDescription(const std::string& path,
                                                      std::string& description) {
  return GetTextAttribute(path, "Description", description);
}

MessageList ResultsReaderClass::GetDatasetGroup(const std::string& path, std::string& group) {
  return GetTextAttribute(path, "Group", group);
}

MessageList ResultsReaderClass::GetDatasetUnit(const std::string& path, std::string& unit) {
  return GetTextAttribute(path, "Unit", unit);
}

int32_t ResultsReaderClass::GetDatasetLength(const std::string& path) {
  // Both fallbacks are -1, which no real extent can be.
  return QueryFile<int32_t>(fileName, -1, -1,
                            [&](HDF5FileClass& file) { return file.GetLargestExtent(path); });
}

int32_t ResultsReaderClass::GetDatasetDimensions(const std::string& path) {
  return QueryFile<int32_t>(fileName, -1, -1, [&](HDF5FileClass& file) {
    int32_t nx = 0, ny = 0;
    if (file.ReadNumericAttribute(path, "Nx", nx).hasError ||
        file.ReadNumericAttribute(path, "Ny", ny).hasError)
      return -1;
    // Starts at one dimension and adds one for each lateral count other than 1: Nx 50 and Ny 1
    // give 2, 50 and 50 give 3, and 1 and 1 give 1. A missing count gives -1.
    return 1 + (nx != 1 ? 1 : 0) + (ny != 1 ? 1 : 0);
  });
}

MessageList ResultsReaderClass::ListGroupDatasets(const std::string& group,
                                                  std::vector<std::string>& names,
                                                  std::vector<std::string>& paths,
                                                  std::vector<std::string>& units,
                                                  std::vector<std::string>& descriptions,
                                                  std::vector<std::string>& groups) {
  return WithFile(fileName, "listing a group", [&](HDF5FileClass& file) {
    MessageList messages = file.ListDatasetDetails(group, names, units, descriptions, groups);
    if (messages.hasError) return messages;
    // The paths are rebuilt only after the listing succeeded, in the order of names, so that one
    // index serves all the lists.
    paths.clear();
    for (const std::string& name : names) paths.push_back(group + "/" + name);
    return messages;
  });
}

bool ResultsReaderClass::IsSpatialDetailed(const std::string& group) {
  // The group argument counts only for a sweep, where each point has its own group; otherwise the
  // fixed group is asked.
  const std::string spatial = isSweep ? group : "/Spatial";
  // For a file that does not open the answer is true, so ReadBandDiagram goes on and its own open
  // reports the reason instead of "no band diagram data available".
  return QueryFile(fileName, true, false, [&](HDF5FileClass& file) {
    if (!file.PathExists(spatial) || !file.HasAttribute(spatial, "isDetailed")) return false;
    int32_t detailed = 0;
    return !file.ReadNumericAttribute(spatial, "isDetailed", detailed).hasError && detailed != 0;
  });
}

MessageList ResultsReaderClass::ReadBandDiagram(const std::string& group, std::vector<double>& z,
                                                std::vector<double>& conductionBandEdge,
                                                std::vector<double>& valenceBandEdge,
                                                std::vector<double>& electronQuasiFermi,
                                                std::vector<double>& holeQuasiFermi,
                                                std::vector<BandLayerRecord>& layers) {
  MessageList messages;
  if (!IsSpatialDetailed(group)) {
    messages.AddError("no band diagram data available");
    return messages;
  }
  // Same order as bandQuantities, since ReadLayers pairs the two by index.
  std::vector<double>* quantities[4] = {&conductionBandEdge, &valenceBandEdge,
                                        &electronQuasiFermi, &holeQuasiFermi};
  // Emptied only after the check above, so the outputs are left alone when there is no band
  // diagram.
  z.clear();
  for (std::vector<double>* quantity : quantities) quantity->clear();
  const std::string spatial = isSweep || isSnapshot ? group : "/Spatial";
  return WithFile(fileName, "reading the band diagram", [&](HDF5FileClass& file) {
    return ReadLayers(file, spatial, z, quantities, layers);
  });
}

// Appends the layers one after another to the five outputs, which keep one common length. A layer
// of 200 positions followed by one of 300 gives 500 entries in z and in each quantity.
MessageList ResultsReaderClass::ReadLayers(HDF5FileClass& file, const std::string& spatial,
                                           std::vector<double>& z,
                                           std::vector<double>* quantities[4],
                                           std::vector<BandLayerRecord>& layers) {
  int32_t layerCount = 0;
  MessageList messages = ReadCount(file, spatial + "/Detailed", "NLayers", layerCount);
  if (messages.hasError) return messages;
  layers.clear();
  for (int32_t k = 0; k < layerCount; ++k) {
    // Layers are numbered from 0 in the file, unlike the goals and sweep parameters.
    const std::string layerPath = spatial + "/Detailed/Layer_" + std::to_string(k);
    BandLayerRecord layer;
    messages.Merge(file.ReadStringAttribute(layerPath, "Type", layer.type));
    if (messages.hasError) return messages;
    messages.Merge(file.ReadDoubleAttribute(layerPath, "XStart", layer.xStart));
    if (messages.hasError) return messages;
    messages.Merge(file.ReadDoubleAttribute(layerPath, "Thickness", layer.thickness));
    if (messages.hasError) return messages;
    // The bulk, and a lone near-surface layer, keep their data in the spatial group itself.
    const bool bulk =
        layer.type == "bulk" || (layerCount == 1 && layer.type == "near-surface");
    // A file whose only layer is "near-surface" thus reads its data from the spatial group and is
    // named "bulk" without a look at the attribute "Name". With two layers the same type would
    // read from its own layer group.
    const std::string dataPath = bulk ? spatial : layerPath;
    if (bulk) layer.name = "bulk";
    // A layer without depth positions is still listed with its type, start and thickness but adds
    // no points to the curves.
    if (!file.PathExists(dataPath + "/Z")) {
      layers.push_back(std::move(layer));
      continue;
    }
    if (!bulk) {
      messages.Merge(file.ReadStringAttribute(dataPath, "Name", layer.name));
      if (messages.hasError) return messages;
    }
    std::vector<double> depth;
    messages.Merge(CheckShape(file, dataPath + "/Z", ValueKind::number, {someExtent}));
    if (messages.hasError) return messages;
    messages.Merge(file.ReadVector(dataPath + "/Z", depth));
    if (messages.hasError) return messages;
    // Read all four first, so that a damaged layer leaves the five outputs of one length.
    std::vector<double> values[4];
    for (int q = 0; q < 4; ++q) {
      const std::string path = dataPath + bandQuantities[q];
      if (!file.PathExists(path)) {
        // A missing quantity is filled with NaN at the layer's depth count, so the later layers
        // stay aligned with z.
        values[q].assign(depth.size(), std::nan(""));
        continue;
      }
      messages.Merge(
          CheckShape(file, path, ValueKind::number, {anyExtent}));
      if (messages.hasError) return messages;
      messages.Merge(file.ReadVector(path, values[q]));
      if (messages.hasError) return messages;
      // The shape check accepted any length, so the comparison with the depth positions is made
      // here, where both numbers can go into the message.
      if (values[q].size() != depth.size()) {
        messages.AddError(Damaged("dataset '" + path + "' holds " +
                                  std::to_string(values[q].size()) + " values for " +
                                  std::to_string(depth.size()) + " depth positions"));
        return messages;
      }
    }
    // Reached only when the depth and all four quantities of this layer are complete; an error
    // return above leaves just the earlier layers in the outputs.
    AppendVector(z, depth);
    for (int q = 0; q < 4; ++q) AppendVector(*quantities[q], values[q]);
    layers.push_back(std::move(layer));
  }
  return messages;
}

MessageList ResultsReaderClass::ReadLossAnalysis(
    const std::string& group, int32_t pointIndexA, int32_t pointIndexB,
    std::map<std::string, std::vector<LossEntry>>& losses, bool avoidableOnly) {
  MessageList messages;
  try {
    losses.clear();
  } catch (...) {
  }
  // An error part of the way leaves the losses read so far in the map, so the result is complete
  // only without errors.
  messages.Merge(WithFile(fileName, "reading the loss analysis", [&](HDF5FileClass& file) {
    return ReadLosses(file, group, pointIndexA, pointIndexB, avoidableOnly, losses);
  }));
  try {
    // Makes the key exist even when the file could not be read, so a caller can look up the optics
    // list; entries already there are kept.
    losses.try_emplace("optics");
  } catch (...) {
    messages.AddError("internal: the loss analysis could not be stored");
  }
  return messages;
}

// Sorts the losses of one sweep point under their group labels, then settles the external
// transmission of the optics group. That second step needs the reflection and absorption of each
// side, so it waits until all datasets are read.
MessageList ResultsReaderClass::ReadLosses(HDF5FileClass& file, const std::string& group,
                                           int32_t pointIndexA, int32_t pointIndexB,
                                           bool avoidableOnly,
                                           std::map<std::string, std::vector<LossEntry>>& losses) {
  std::vector<std::string> names, units, descriptions, labels;
  MessageList messages = file.ListDatasetDetails(group, names, units, descriptions, labels);
  if (messages.hasError) return messages;
  // Found in a pass of its own, because the light-trapping terms may be listed before the escape
  // loss that removes them.
  bool hasEscape = false;
  for (const std::string& name : names)
    hasEscape = hasEscape || IsOneOf(name, {"Resc", "front: Resc", "rear: Resc"});

  SideLosses sides[3] = {{""}, {"front: "}, {"rear: "}};
  for (size_t k = 0; k < names.size(); ++k) {
    const std::string& name = names[k];
    if (SkipLoss(name, avoidableOnly, hasEscape)) continue;
    const std::string path = "/" + group + "/" + name;
    std::vector<std::vector<double>> rows;
    // A loss is a matrix of sweep points; a file may hold one point as a vector.
    messages.Merge(CheckNumberTable(file, path, 1, 2));
    if (messages.hasError) return messages;
    messages.Merge(file.Read2DDatasetFrontEnd(path, rows));
    if (messages.hasError) return messages;
    const auto ia = static_cast<size_t>(pointIndexA);
    const auto ib = static_cast<size_t>(pointIndexB);
    // The sign tests stand first, since a negative index has become a huge size_t in the casts
    // above. The row is tested before its column, so rows[ib] is not touched for a row that does
    // not exist.
    if (pointIndexA < 0 || pointIndexB < 0 || ib >= rows.size() || ia >= rows[ib].size()) {
      // Points are named from 1 in the message: indices 4 and 0 appear as (5, 1). The sum is
      // formed in 64 bits so that the largest int32_t does not overflow.
      messages.AddError("dataset '" + path + "' has no value for sweep point (" +
                        std::to_string(int64_t{pointIndexA} + 1) + ", " +
                        std::to_string(int64_t{pointIndexB} + 1) + ")");
      return messages;
    }
    // B selects the row and A the column, the same order as in hasResults.
    const double value = rows[ib][ia];
    losses[labels[k]].push_back(LossEntry{name, descriptions[k], value});
    // An exact match with the prefix lets each name belong to one side only: "front: Aext" sets
    // the front entry and leaves the one without a prefix alone.
    for (SideLosses& side : sides) {
      if (name == std::string(side.prefix) + "Rext") side.hasRext = true;
      if (name == std::string(side.prefix) + "Aext") side.hasAext = true, side.aext = value;
    }
  }

  // External transmission per side: without "Rext", "Text" less "Aext" stands for the
  // external reflection; with both "Rext" and "Aext" read, "Text" adds nothing and goes.
  std::vector<LossEntry>& optics = losses["optics"];
  // Runs from the back so that erasing an entry does not shift those still to be visited. The test
  // comes before the decrement, so an empty list ends at once.
  for (size_t k = optics.size(); k-- > 0;) {
    for (const SideLosses& side : sides) {
      if (optics[k].label != std::string(side.prefix) + "Text") continue;
      // With "Rext" but no "Aext" read, "Text" stays unchanged; it also stays when neither was
      // read.
      if (side.hasRext) {
        if (side.hasAext) optics.erase(optics.begin() + static_cast<std::ptrdiff_t>(k));
      } else if (side.hasAext) {
        // For example, "front: Text" of 0.05 with "front: Aext" of 0.02 and no "front: Rext"
        // becomes "front: Rext" of 0.03.
        optics[k].label = std::string(side.prefix) + "Rext";
        optics[k].value -= side.aext;
      }
      // The label has found its side, and the entry at k may be gone by now, so the other sides
      // must not be compared with it.
      break;
    }
  }
  return messages;
}
