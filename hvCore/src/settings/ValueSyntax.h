#pragma once
// Pieces of the settings value syntax shared by the value parser, the settings-line
// application and the input-file import: the quoting rule of text values and the splitting
// of a vector's body into its elements.
#include <cstddef>
#include <string>
#include <vector>

class ParameterClass;

// Vectors longer than this are refused before anything is allocated.
inline constexpr size_t kMaxVectorValues = 1000000;

// Removes every leading, then every trailing single quote; true when exactly two went, so
// 'abc' gives abc, '' the empty text and 'it''s' gives it''s.
bool RemoveEnclosingQuotes(std::string& text);

// The elements of a vector body, by the first separator that yields more than one element:
// ';', ',', the single quote (blank-separated quoted texts, each kept in its quotes), a
// blank, a tab, ':'. Empty pieces are dropped, elements are not trimmed.
struct VectorElements {
  std::vector<std::string> elements;
  bool commaList = false;
  bool colonList = false;
};
VectorElements SplitVectorBody(const std::string& body);

// The bounds of a node, to be carried over to a node that takes another setting's values.
struct BoundsRecord {
  bool hasBounds = false;
  bool mustBePositive = false;
  double lowerBound = 0.0;
  double upperBound = 0.0;
  bool lowerIsError = false;
  bool upperIsError = false;
};
BoundsRecord BoundsOf(const ParameterClass& node);
void SetBoundsRecord(ParameterClass& node, const BoundsRecord& bounds);
