/*
 * Collects named curves and scalars and forms weighted sums of them, where AddScaled checks all
 * curve lengths in a first pass so that its second pass can write by index without further checks.
 */
#include "optics/OpticalResultMaps.h"

void OpticalResultMaps::Clear() {
  curves.clear();
  scalars.clear();
}

// The returned reference points into the curve's vector, so a later call that grows the same
// curve, or Clear, leaves it dangling.
double& OpticalResultMaps::CurveValueAt(const std::string& name, size_t index) {
  std::vector<double>& values = curves[name].values;
  if (values.size() <= index) values.resize(index + 1, 0.0);
  return values[index];
}

MessageList OpticalResultMaps::AddScaled(OpticalResultMaps& target, const OpticalResultMaps& source,
                                         double factor) {
  MessageList messages;
  for (const auto& [name, curve] : source.curves) {
    const auto found = target.curves.find(name);
    if (found != target.curves.end() && found->second.values.size() < curve.values.size()) {
      messages.AddError("internal: optical result curve '" + name +
                        "' differs in length, please report bug");
      return messages;
    }
  }
  for (const auto& [name, value] : source.scalars) target.scalars[name] += factor * value;
  for (const auto& [name, curve] : source.curves) {
    OpticalCurveRecord& sum = target.curves[name];
    // A curve that is empty here was just created by the lookup above, because the first pass
    // refuses an existing empty one against a filled source.
    if (sum.values.empty() && !curve.values.empty()) sum.values.assign(curve.values.size(), 0.0);
    for (size_t i = 0; i < curve.values.size(); ++i) sum.values[i] += factor * curve.values[i];
    sum.description = curve.description;
  }
  return messages;
}
