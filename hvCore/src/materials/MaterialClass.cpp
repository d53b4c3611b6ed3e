#include <charconv>
#include <string>

#include "materials/MaterialClass.h"

RecombinationTerms RadiativeTerms(double n, double p, double niEff, double crad) {
  RecombinationTerms terms;
  const double ni2 = niEff * niEff;
  terms.U = (n * p / ni2 - 1.0) * crad;
  terms.dnp = crad / ni2;
  return terms;
}

RecombinationTerms CoefficientAugerTerms(double Cn, double Cp, double n, double p, double niEff) {
  RecombinationTerms terms;
  const double excess = n * p - niEff * niEff;
  terms.U = (Cn * n + Cp * p) * excess;
  terms.dn = Cn * excess;
  terms.dp = Cp * excess;
  terms.dnp = Cn * n + Cp * p;
  return terms;
}

namespace MaterialText {

std::string InvalidSetting(const std::string& value, const std::string& key) {
  return "invalid setting '" + value + "' for '" + key + "'";
}

bool ParseNumber(const std::string& text, double& value) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return false;
  if (text[begin] == '+') ++begin;
  const char* first = text.data() + begin;
  const char* last = text.data() + text.size();
  double parsed = 0.0;
  const auto [end, status] = std::from_chars(first, last, parsed);
  if (status != std::errc() || end == first) return false;
  for (const char* rest = end; rest != last; ++rest)
    if (*rest != ' ' && *rest != '\t') return false;
  value = parsed;
  return true;
}

}  // namespace MaterialText
