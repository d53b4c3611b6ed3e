#pragma once
// Reading the data files that input-file settings name: two-column text tables with an
// optional unit header, SunSolve exports (JSON, plain or gzip-compressed) and the input key
// under which a file's data lives in the HDF5 input file and in the results file. The
// import itself is ParameterClass::ImportInputFile.
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/MessageList.h"

// "/inputfiles/" followed by the file name as written with every '/' and '\' removed.
std::string InputFileKey(const std::string& nameAsWritten);

// A text table of X and Y: every line two numbers (commas count as blanks, further text is
// ignored); a first line that is not two numbers is a header of exactly two unit texts. A
// UTF-8 byte-order mark is skipped. Empty unit texts when there is no header.
MessageList ReadCurveTextFile(const std::filesystem::path& path, std::vector<double>& x, std::vector<double>& y,
                              std::string& xUnit, std::string& yUnit);

// A JSON document whose "filetype" is "SunSolve", read through a stream that takes gzip and
// plain files alike; a UTF-8 byte-order mark is skipped.
MessageList ReadSunSolveFile(const std::filesystem::path& path, nlohmann::json& document);
