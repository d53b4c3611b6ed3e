// Files, groups, attributes, the file version and the listing of a results group.
#include "foundation/HDF5FileClass.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <optional>
#include <system_error>
#include <type_traits>
#include <utility>

#include "foundation/HDF5FileInternals.h"
#include "foundation/TextHelpers.h"

using namespace hdf5internal;

namespace {

// Upper bound on H5Fopen calls in OpenExisting. The attempts follow each other without a pause and
// stop at the first valid handle.
constexpr int openAttempts = 100;

std::string ProblemOpening(const std::filesystem::path& path) {
  return "problem opening h5 file '" + path.string() + "'";
}

// A group already ending in a slash gets no second one: "/" with "a" gives "/a", and "/g" with "a"
// gives "/g/a".
std::string JoinPath(const std::string& group, const std::string& name) {
  if (!group.empty() && group.back() == '/') return group + name;
  return group + "/" + name;
}

// Leading blanks and a sign allowed, trailing characters ignored; empty when there are no
// digits or the number overflows.
std::optional<long> LeadingInteger(const std::string& text) {
  // std::from_chars accepts neither leading blanks nor a plus sign, so both are stepped over by
  // hand here.
  size_t start = 0;
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  if (start < text.size() && text[start] == '+') {
    ++start;
    // A digit must follow the plus, because from_chars takes a minus sign itself and "+-5" would
    // otherwise read as -5.
    if (start == text.size() || !std::isdigit(static_cast<unsigned char>(text[start])))
      return std::nullopt;
  }
  long value = 0;
  // Parsing stops at the first character that is not a digit, so "10rc" gives 10. The error code
  // covers both a text without digits and a number too large for long.
  const auto result = std::from_chars(text.data() + start, text.data() + text.size(), value);
  if (result.ec != std::errc()) return std::nullopt;
  return value;
}

// Major and minor number of a "major.minor" text; a missing minor part counts as 0.
std::optional<std::pair<long, long>> MajorMinor(const std::string& version) {
  // The parts are compared as numbers, not as decimals: "1.10" gives (1, 10) and "2" gives (2, 0).
  // Further parts are ignored, so "1.2.9" gives (1, 2).
  const auto parts = SplitString(version, ".");
  const auto major = LeadingInteger(parts[0]);
  const auto minor = parts.size() > 1 ? LeadingInteger(parts[1]) : std::optional<long>(0);
  if (!major || !minor) return std::nullopt;
  return std::make_pair(*major, *minor);
}

// A hard link to a dataset; soft and external links, groups and named types do not count.
bool IsDatasetLink(hid_t group, const char* name, const H5L_info_t* link) {
  // The link type is tested before the object is looked up, because the lookup follows soft links
  // and would report the type of their target.
  if (link->type != H5L_TYPE_HARD) return false;
  H5O_info_t object;
  // A failed lookup counts as "not a dataset", so the callbacks skip that entry and the iteration
  // goes on.
  if (H5Oget_info_by_name2(group, name, &object, H5O_INFO_BASIC, H5P_DEFAULT) < 0) return false;
  return object.type == H5O_TYPE_DATASET;
}

// An attribute that is absent or cannot be read as one text leaves the text empty.
void ReadMetadataText(hid_t group, const char* name, const char* attribute, std::string& text) {
  // A negative result, meaning the check itself failed, is treated like an absent attribute.
  if (H5Aexists_by_name(group, name, attribute, H5P_DEFAULT) > 0)
    ReadTextAttribute(group, name, attribute, text);
}

// Callback of the iteration in ListDatasets, which passes itself as data. Returning 0 continues,
// while -1 ends H5Literate with a failure that ListDatasets reports. Exceptions are caught here
// because they must not pass through the C library's frames.
herr_t ListDatasetsCallback(hid_t group, const char* name, const H5L_info_t* link, void* data) {
  try {
    if (!IsDatasetLink(group, name, link)) return 0;
    std::string label, description, unit;
    ReadMetadataText(group, name, "Group", label);
    ReadMetadataText(group, name, "Description", description);
    ReadMetadataText(group, name, "Unit", unit);
    // The "Group" text becomes the key of the metadata map, so datasets without that attribute are
    // collected under the empty label.
    static_cast<HDF5FileClass*>(data)->AddMetadata(name, label, description, unit);
    return 0;
  } catch (...) {
    return -1;
  }
}

// Same return convention as ListDatasetsCallback, but data points to the vector of names that
// GetDatasetNames owns, and no attribute is read.
herr_t DatasetNamesCallback(hid_t group, const char* name, const H5L_info_t* link, void* data) {
  try {
    if (IsDatasetLink(group, name, link))
      static_cast<std::vector<std::string>*>(data)->emplace_back(name);
    return 0;
  } catch (...) {
    return -1;
  }
}

// Attribute writes: a closed wrapper, a missing object, then write(file handle) >= 0.
template <typename Write>
MessageList WriteAttributeWith(HDF5FileClass& file, const std::string& path,
                               const std::string& name, Write write) {
  return GuardedOperation(
      file, NoFileForWriting(), path, NotPresent(path),
      "problem writing attribute '" + name + "' to dataset '" + path + "' to h5 file",
      [&] { return write(file.fileHandle) >= 0; });
}

// Attribute reads: a closed wrapper, a missing object, then read(file handle).
template <typename Read>
MessageList ReadAttributeWith(HDF5FileClass& file, const std::string& path, const std::string& name,
                              Read read) {
  // The texts cover, in order, a closed wrapper, a missing object and a failed read. The last is
  // built before the read runs, so it depends on path and name alone.
  return GuardedOperation(file, "problem reading attribute from h5 file: no h5 file open", path,
                          NotPresent(path),
                          "problem reading attribute '" + name + "' from dataset '" + path + "'",
                          [&] { return read(file.fileHandle); });
}

// A one-element numeric attribute as int32 or double; the value changes only on success.
template <typename Number>
MessageList ReadNumberAttribute(HDF5FileClass& file, const std::string& path,
                                const std::string& name, Number& value) {
  return ReadAttributeWith(file, path, name, [&](hid_t location) {
    // HDF5 converts the stored number to this memory type. Every Number other than int32_t is read
    // as a double, so instantiating the template for a further type needs its own memory type
    // here, or the library would write eight bytes into a variable of another size.
    const hid_t memoryType = std::is_same_v<Number, int32_t> ? H5T_NATIVE_INT32 : H5T_NATIVE_DOUBLE;
    Number read = 0;
    if (!ReadOneNumber(location, path, name, memoryType, &read)) return false;
    value = read;
    return true;
  });
}

}  // namespace

HDF5FileClass::~HDF5FileClass() {
  try {
    // Close does nothing while the file is held, so the hold has to end first. Messages from Close
    // are dropped, and exceptions are swallowed because one leaving a destructor ends the program.
    heldOpen = false;
    Close();
  } catch (...) {
  }
}

// Splits the path into folder and fileName, which the other methods join again. A relative path is
// made absolute at once, so a later change of the current directory does not affect Reopen: with
// "/work" current, "data/run.h5" gives the folder "/work/data" and the name "run.h5". Both members
// change even when the path is then refused.
MessageList HDF5FileClass::SetWorkingPath(const std::filesystem::path& path) {
  MessageList messages;
  try {
    const std::filesystem::path parent = path.parent_path();
    if (path.is_absolute())
      folder = parent;
    else
      folder = parent.empty() ? std::filesystem::current_path() : std::filesystem::absolute(parent);
    fileName = path.filename();
    std::error_code error;
    // A path ending in a slash has an empty file name and is refused. The overload with an error
    // code answers false instead of throwing when the folder cannot be examined.
    if (!fileName.empty() && std::filesystem::is_directory(folder, error)) return messages;
  } catch (...) {
  }
  messages.AddError(ProblemOpening(path));
  return messages;
}

MessageList HDF5FileClass::CreateFile(const std::filesystem::path& path) {
  // Another file ends any session's hold on this one.
  heldOpen = false;
  MessageList messages = Close();
  if (messages.hasError) return messages;
  messages.Merge(SetWorkingPath(path));
  if (messages.hasError) return messages;
  // This refusal has to come before H5Fcreate, whose H5F_ACC_TRUNC flag empties an existing file.
  if (const auto broken = BrokenFileText(folder / fileName)) {
    messages.AddError(*broken);
    return messages;
  }
  {
    LibraryGuard guard;
    fileHandle = H5Fcreate((folder / fileName).c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    currentGroup = fileHandle;
  }
  if (fileHandle < 0) {
    messages.AddError("problem creating h5 file '" + path.string() + "'");
    return messages;
  }
  // The wrapper must count as open before the version is written, since attribute writes are
  // refused on a closed one.
  isOpen = true;
  readOnly = false;
  systemFailure = false;
  // IsVersionNewerThan and IsVersionAtLeast read this attribute back; both answer false for a file
  // without it.
  WriteStringAttribute("/", "h5Version", "1.0");
  return messages;
}

MessageList HDF5FileClass::OpenReadOnly(const std::filesystem::path& path, uint64_t limitMiB) {
  return OpenExisting(path, false, limitMiB);
}

// The limit of 0 has no effect, because OpenExisting uses it for read-only opening alone.
MessageList HDF5FileClass::OpenReadWrite(const std::filesystem::path& path) {
  return OpenExisting(path, true, 0);
}

// Shared path of both open methods. The current file is closed before the new path is examined, so
// a refused path leaves the wrapper closed and not on its former file.
MessageList HDF5FileClass::OpenExisting(const std::filesystem::path& path, bool forWriting,
                                        uint64_t limitMiB) {
  heldOpen = false;
  MessageList messages = Close();
  if (messages.hasError) return messages;
  messages.Merge(SetWorkingPath(path));
  if (messages.hasError) return messages;
  if (const auto broken = BrokenFileText(folder / fileName)) {
    messages.AddError(*broken);
    return messages;
  }
  if (!forWriting) {
    // The library would wait on a pipe and read a device without end: only a regular
    // file within the limit reaches it. A file that cannot be opened at all keeps the
    // wrapper's own text below.
    readLimitMiB = limitMiB;
    BoundedInputFile checked;
    const MessageList refused = checked.Open(path, limitMiB);
    if (refused.hasError && !checked.NotOpened()) {
      messages.Merge(refused);
      return messages;
    }
  }
  {
    LibraryGuard guard;
    const std::filesystem::path fullPath = folder / fileName;
    const unsigned mode = forWriting ? H5F_ACC_RDWR : H5F_ACC_RDONLY;
    // Close leaves the old number in fileHandle. Without this reset the loop below would not run
    // at all and the stale handle would pass for an open file.
    fileHandle = -1;
    for (int attempt = 0; attempt < openAttempts && fileHandle < 0; ++attempt)
      fileHandle = H5Fopen(fullPath.c_str(), mode, H5P_DEFAULT);
    currentGroup = fileHandle;
  }
  if (fileHandle < 0) {
    messages.AddError(ProblemOpening(path));
    return messages;
  }
  isOpen = true;
  readOnly = !forWriting;
  return messages;
}

// A held, open file is left as it is. Otherwise the same path is opened again in its last mode,
// with the last read limit; readOnly and readLimitMiB survive Close for this purpose.
MessageList HDF5FileClass::Reopen() {
  if (heldOpen && isOpen) return MessageList();
  const std::filesystem::path path = folder / fileName;
  return readOnly ? OpenReadOnly(path, readLimitMiB) : OpenReadWrite(path);
}

bool HDF5FileClass::IsOpenForWritingAt(const std::filesystem::path& path) const {
  if (!isOpen || readOnly) return false;
  std::error_code error;
  const std::filesystem::path wanted = std::filesystem::absolute(path, error);
  // The comparison works on the path texts after folding "." and "..", so "/work/a/../run.h5"
  // matches "/work/run.h5". Symbolic links are not resolved, and two names for one file count as
  // different.
  return !error && wanted.lexically_normal() == (folder / fileName).lexically_normal();
}

MessageList HDF5FileClass::Close() {
  MessageList messages;
  // A held file stays open and the empty list reports no error. Methods that must really close it
  // clear heldOpen before calling.
  if (!isOpen || heldOpen) return messages;
  LibraryGuard guard;
  // Cleared before the close is tried, so the wrapper counts as closed even when H5Fclose fails,
  // and no second close of the same handle follows.
  isOpen = false;
  // Whatever an operation left open goes first, so that the file really closes.
  CloseObjectsOf(fileHandle);
  TakeSystemReason();
  // Closing flushes data the library still buffers, so a write error may show up here for the
  // first time.
  if (H5Fclose(fileHandle) >= 0) return messages;
  const std::string text = WriteFailureText(*this, "error closing file " + fileName.string());
  // Recorded under the same joined path that CreateFile and OpenExisting pass to BrokenFileText
  // before they touch a file.
  MarkBroken(folder / fileName, text);
  messages.AddError(text);
  return messages;
}

// With checkObject the last link must also lead to an existing object, so a dangling soft link
// fails. The result is positive, zero or negative for an error. No guard is taken here; the
// callers hold one.
int HDF5FileClass::ValidPath(const std::string& path, bool checkObject) {
  return H5LTpath_valid(fileHandle, path.c_str(), checkObject ? 1 : 0);
}

void HDF5FileClass::CloseCurrentGroup() {
  // currentGroup equal to fileHandle means that no group is open. The file handle must not go to
  // H5Gclose, and a negative value marks a group that failed to open.
  if (currentGroup != fileHandle && currentGroup >= 0) H5Gclose(currentGroup);
  currentGroup = fileHandle;
}

// Walks to the group that will hold the dataset, creating missing groups, and leaves it open in
// currentGroup. The last piece is not touched: "/a/b/c" ends in b, and "c" stays at the file
// itself. The returned list is empty; a failure shows as a negative currentGroup. The caller ends
// the use with CloseCurrentGroup.
MessageList HDF5FileClass::OpenGroupOf(const std::string& datasetPath) {
  LibraryGuard guard;
  currentGroup = fileHandle;
  try {
    std::string trimmed = datasetPath;
    TrimCharLeft(trimmed, '/');
    const auto pieces = SplitString(trimmed, "/");
    for (size_t i = 0; i + 1 < pieces.size(); ++i) {
      const hid_t previous = currentGroup;
      const char* name = pieces[i].c_str();
      const hid_t next = H5LTpath_valid(previous, name, 1) != 0
                             ? H5Gopen2(previous, name, H5P_DEFAULT)
                             : H5Gcreate2(previous, name, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
      // Each parent is closed once its child has been requested, so at most one group stays open
      // after a step. The file handle is exempt.
      if (previous != fileHandle) H5Gclose(previous);
      currentGroup = next;
    }
  } catch (...) {
    CloseCurrentGroup();
    // CloseCurrentGroup has just set currentGroup to the file handle, which would look like a
    // successful walk to the root, so the failure mark has to be set after it.
    currentGroup = -1;
  }
  return MessageList();
}

MessageList HDF5FileClass::CreateGroups(const std::string& groupPath) {
  MessageList messages;
  try {
    std::string path = groupPath;
    TrimCharRight(path, '/');
    // OpenGroupOf stops before the last piece, so a placeholder name is appended: "/a/b/" becomes
    // "/a/b/dummy", which creates a and b but nothing called dummy.
    messages.Merge(OpenGroupOf(path + "/dummy"));
  } catch (...) {
  }
  LibraryGuard guard;
  CloseCurrentGroup();
  return messages;
}

bool HDF5FileClass::PathExists(const std::string& path) {
  LibraryGuard guard;
  return ValidPath(path, true) != 0;
}

bool HDF5FileClass::HasAttribute(const std::string& path, const std::string& name) {
  LibraryGuard guard;
  // On a missing object H5Aexists_by_name returns a negative error, which the test against 0 below
  // would count as present. The path check keeps that case out.
  if (ValidPath(path, false) == 0) return false;
  return H5Aexists_by_name(fileHandle, path.c_str(), name.c_str(), H5P_DEFAULT) != 0;
}

MessageList HDF5FileClass::WriteStringAttribute(const std::string& path, const std::string& name,
                                                const std::string& text) {
  return WriteAttributeWith(*this, path, name, [&](hid_t file) {
    // The library call replaces an existing attribute of this name. The text is passed as a C
    // string and therefore ends at its first null character.
    return H5LTset_attribute_string(file, path.c_str(), name.c_str(), text.c_str());
  });
}

MessageList HDF5FileClass::WriteIntAttribute(const std::string& path, const std::string& name,
                                             int32_t value) {
  return WriteAttributeWith(*this, path, name, [&](hid_t file) {
    return H5LTset_attribute_int(file, path.c_str(), name.c_str(), &value, 1);
  });
}

MessageList HDF5FileClass::WriteDoubleAttribute(const std::string& path, const std::string& name,
                                                double value) {
  return WriteAttributeWith(*this, path, name, [&](hid_t file) {
    return H5LTset_attribute_double(file, path.c_str(), name.c_str(), &value, 1);
  });
}

// One attribute as the high-level library's single writes make it: a fixed-length,
// null-terminated text of its length plus one in a scalar space, or one native int in a
// one-element space; an existing attribute of the name is deleted first, unless the object is
// fresh. The text type and the two spaces are made once for all attributes of the writer.
bool hdf5internal::AttributeWriter::Write(hid_t object, const HDF5FileClass::AttributeValue& attribute, bool fresh) {
  // A text pointer selects the text form; without one the number is written.
  const bool isText = attribute.text != nullptr;
  hid_t type = H5T_NATIVE_INT;
  hid_t space = -1;
  if (isText) {
    if (textType_ < 0) {
      textType_ = H5Tcopy(H5T_C_S1);
      if (textType_ >= 0 && H5Tset_strpad(textType_, H5T_STR_NULLTERM) < 0) {
        // A type whose padding could not be set is discarded, so the next text attribute starts
        // again from a fresh copy.
        H5Tclose(textType_);
        textType_ = -1;
      }
    }
    // The shared type is resized for each text: "mA" needs 3 bytes with its terminator. Attributes
    // already created keep their size, because HDF5 stores its own copy of the type.
    if (textType_ < 0 || H5Tset_size(textType_, std::strlen(attribute.text->c_str()) + 1) < 0) return false;
    type = textType_;
    if (scalarSpace_ < 0) scalarSpace_ = H5Screate(H5S_SCALAR);
    space = scalarSpace_;
  } else {
    const hsize_t one = 1;
    if (oneSpace_ < 0) oneSpace_ = H5Screate_simple(1, &one, nullptr);
    space = oneSpace_;
  }
  if (space < 0) return false;
  if (!fresh) {
    const htri_t exists = H5Aexists(object, attribute.name);
    // H5Acreate2 fails on a name already in use, and an attribute cannot change its size, so the
    // old one has to be deleted first.
    if (exists < 0 || (exists > 0 && H5Adelete(object, attribute.name) < 0)) return false;
  }
  const hid_t created = H5Acreate2(object, attribute.name, type, space, H5P_DEFAULT, H5P_DEFAULT);
  if (created < 0) return false;
  const bool written = isText ? H5Awrite(created, type, attribute.text->c_str()) >= 0
                              : H5Awrite(created, type, &attribute.number) >= 0;
  // The attribute is closed whether or not the write succeeded, so a failed write leaks no handle.
  H5Aclose(created);
  return written;
}

hdf5internal::AttributeWriter::~AttributeWriter() {
  // Handles never made are still negative and are skipped. H5T_NATIVE_INT belongs to the library
  // and is never stored in a member, so it is not closed here.
  if (oneSpace_ >= 0) H5Sclose(oneSpace_);
  if (scalarSpace_ >= 0) H5Sclose(scalarSpace_);
  if (textType_ >= 0) H5Tclose(textType_);
}

MessageList HDF5FileClass::WriteAttributes(const std::string& path, std::initializer_list<AttributeValue> attributes) {
  MessageList messages;
  if (attributes.size() == 0) return messages;
  if (!isOpen) {
    messages.AddError(NoFileForWriting());
    return messages;
  }
  // Reading the first element relies on the return for an empty list above. It also gives the
  // error text a name when opening the object fails before any attribute is tried.
  const char* failedName = attributes.begin()->name;
  try {
    LibraryGuard guard;
    TakeSystemReason();
    if (H5LTpath_valid(fileHandle, path.c_str(), 1) == 0) {
      messages.AddError(NotPresent(path));
      return messages;
    }
    ScopedId object(H5Oopen(fileHandle, path.c_str(), H5P_DEFAULT), H5Oclose);
    bool written = object.valid();
    // Declared after the guard and the object, so the writer's handles are released first, while
    // the guard is still in force.
    AttributeWriter writer;
    for (const AttributeValue& attribute : attributes) {
      // The first failure ends the loop and failedName keeps the name it happened on. Attributes
      // written before it remain in the file.
      if (!written) break;
      failedName = attribute.name;
      written = writer.Write(object.get(), attribute, false);
    }
    if (written && object.Release()) return messages;
  } catch (...) {
  }
  messages.AddError(WriteFailureText(
      *this, "problem writing attribute '" + std::string(failedName) + "' to dataset '" + path + "' to h5 file"));
  return messages;
}

MessageList HDF5FileClass::ReadStringAttribute(const std::string& path, const std::string& name,
                                               std::string& text) {
  return ReadAttributeWith(*this, path, name,
                           [&](hid_t file) { return ReadTextAttribute(file, path, name, text); });
}

MessageList HDF5FileClass::ReadNumericAttribute(const std::string& path, const std::string& name,
                                                int32_t& value) {
  return ReadNumberAttribute(*this, path, name, value);
}

MessageList HDF5FileClass::ReadDoubleAttribute(const std::string& path, const std::string& name,
                                               double& value) {
  return ReadNumberAttribute(*this, path, name, value);
}

void HDF5FileClass::ReadIntAttributeOrZero(const std::string& path, const std::string& name,
                                           int32_t& value) {
  // No message is given: a closed file, a missing object and an unreadable attribute all give 0,
  // which the caller cannot tell from a stored 0.
  value = 0;
  if (!isOpen) return;
  try {
    LibraryGuard guard;
    if (ValidPath(path, true) == 0) return;
    int32_t read = 0;
    if (ReadOneNumber(fileHandle, path, name, H5T_NATIVE_INT32, &read)) value = read;
  } catch (...) {
    value = 0;
  }
}

bool HDF5FileClass::IsVersionNewerThan(const std::string& version) {
  try {
    if (!HasAttribute("/", "h5Version")) return false;
    std::string fileVersion;
    if (ReadStringAttribute("/", "h5Version", fileVersion).hasError) return false;
    const auto ours = MajorMinor(fileVersion);
    const auto given = MajorMinor(version);
    // Pairs compare the major number first, then the minor one: 1.10 is newer than 1.9, and equal
    // versions give false. So does a version without readable numbers.
    return ours && given && *ours > *given;
  } catch (...) {
    return false;
  }
}

bool HDF5FileClass::IsVersionAtLeast(const std::string& version) {
  try {
    if (!HasAttribute("/", "h5Version")) return false;
    std::string fileVersion;
    if (ReadStringAttribute("/", "h5Version", fileVersion).hasError) return false;
    // A false answer does not prove an older file, since a missing or unreadable version attribute
    // gives false too.
    return VersionAtLeast(fileVersion, version);
  } catch (...) {
    return false;
  }
}

void HDF5FileClass::AddMetadata(const std::string& name, const std::string& label,
                                const std::string& description, const std::string& unit) {
  // Each dataset is recorded twice: grouped by label here, and in a flat list below that keeps the
  // iteration order for the ordering of labels.
  metadataMap[label].push_back(ResultMetadata{name, description, unit});
  datasetNames.push_back(name);
}

MessageList HDF5FileClass::ListDatasets(const std::string& groupPath, ResultMetadataMap& outMap,
                                        std::vector<std::string>& outGroups) {
  MessageList messages;
  const std::string failure = "problem getting datasets of group " + groupPath;
  try {
    LibraryGuard guard;
    // The callback appends to both members, so results of an earlier listing have to go first.
    datasetNames.clear();
    metadataMap.clear();
    messages.Merge(OpenGroupOf(groupPath));
    // Stays negative when the group cannot be opened, so that case reaches the same error as a
    // failed iteration.
    herr_t status = -1;
    {
      ScopedId group(H5Gopen2(fileHandle, groupPath.c_str(), H5P_DEFAULT), H5Gclose);
      hsize_t position = 0;
      // Iterating by increasing name makes datasetNames, and the records within each label, start
      // out in name order.
      if (group.valid())
        status = H5Literate(group.get(), H5_INDEX_NAME, H5_ITER_INC, &position,
                            ListDatasetsCallback, this);
    }
    CloseCurrentGroup();
    if (status != 0) {
      messages.AddError(failure);
      return messages;
    }

    // Records are reordered in this copy, while metadataMap keeps its name order and serves below
    // to find the label of a dataset.
    outMap = metadataMap;
    // One holder receives every Index read below; its last value decides, as the listing
    // has always done, whether a label is reordered and whether labels are ordered at all.
    int32_t index = -100;
    for (auto& [label, records] : outMap) {
      std::vector<std::pair<int32_t, ResultMetadata>> indexed;
      std::vector<ResultMetadata> unindexed;
      for (const ResultMetadata& record : records) {
        const std::string path = JoinPath(groupPath, record.name);
        // Without this check a dataset lacking an Index would end the listing with a read error;
        // instead it joins the unindexed records.
        if (!HasAttribute(path, "Index")) {
          unindexed.push_back(record);
          continue;
        }
        messages.Merge(ReadNumericAttribute(path, "Index", index));
        if (messages.hasError) return messages;
        indexed.emplace_back(index, record);
      }
      // A label with no Index of its own is judged by the value left from the label before it. On
      // -1 the records keep their name order.
      if (index == -1) continue;
      // Unindexed records come first in name order, then the indexed ones by rising Index, equal
      // values staying in name order. With a at 2, b without an Index and c at 1, the result is b,
      // c, a.
      std::stable_sort(indexed.begin(), indexed.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      records = std::move(unindexed);
      for (auto& entry : indexed) records.push_back(std::move(entry.second));
    }

    outGroups.clear();
    std::vector<std::pair<int32_t, std::string>> order;
    for (const std::string& name : datasetNames) {
      const std::string path = JoinPath(groupPath, name);
      if (!HasAttribute(path, "Index")) continue;
      messages.Merge(ReadNumericAttribute(path, "Index", index));
      if (messages.hasError) return messages;
      order.emplace_back(index, name);
    }
    // The starting value still in place means that no Index was read, so the labels are left
    // unordered and the fallback below applies.
    if (index != -100) {
      // Sorted by Index, then name. A label takes the place of its lowest-ranked dataset: with x
      // at 3 under "IV" and y at 1 under "CV", the result is "CV", "IV". A label without any
      // indexed dataset stays in outMap but gets no place here.
      std::sort(order.begin(), order.end());
      for (const auto& entry : order) {
        for (const auto& [label, records] : metadataMap) {
          const bool holds = std::any_of(records.begin(), records.end(), [&](const auto& record) {
            return record.name == entry.second;
          });
          if (holds && std::find(outGroups.begin(), outGroups.end(), label) == outGroups.end())
            outGroups.push_back(label);
        }
      }
    }
    // The list is never returned empty on success; the single empty label leads to the datasets
    // that have no "Group" text.
    if (outGroups.empty()) outGroups.push_back("");
  } catch (...) {
    messages.AddError(failure);
  }
  return messages;
}

MessageList HDF5FileClass::ListDatasetNames(const std::string& groupPath,
                                            std::vector<std::string>& names) {
  ResultMetadataMap map;
  std::vector<std::string> labels;
  MessageList messages = ListDatasets(groupPath, map, labels);
  if (messages.hasError) return messages;
  try {
    std::vector<std::string> result;
    for (const std::string& label : labels) {
      const auto found = map.find(label);
      // The fallback label of ListDatasets may have no entry in the map, for instance in an empty
      // group, and then adds nothing.
      if (found == map.end()) continue;
      // Names follow the order of the labels and, within each, the order of the records. Datasets
      // under a label missing from labels are left out, unlike in GetDatasetNames.
      for (const ResultMetadata& record : found->second) result.push_back(record.name);
    }
    names = std::move(result);
  } catch (...) {
    messages.AddError("problem getting datasets of group " + groupPath);
  }
  return messages;
}

// Lists every hard-linked dataset of the group in name order, whatever its attributes, without
// touching the metadata members.
MessageList HDF5FileClass::GetDatasetNames(const std::string& groupPath,
                                           std::vector<std::string>& names) {
  MessageList messages;
  try {
    LibraryGuard guard;
    std::vector<std::string> found;
    ScopedId group(H5Gopen2(fileHandle, groupPath.c_str(), H5P_DEFAULT), H5Gclose);
    hsize_t position = 0;
    if (isOpen && group.valid() &&
        H5Literate(group.get(), H5_INDEX_NAME, H5_ITER_INC, &position, DatasetNamesCallback,
                   &found) == 0) {
      // The caller's vector is replaced only after a complete iteration, so on failure it keeps
      // its former content.
      names = std::move(found);
      return messages;
    }
  } catch (...) {
  }
  messages.AddError("problem getting datasets of group " + groupPath);
  return messages;
}
