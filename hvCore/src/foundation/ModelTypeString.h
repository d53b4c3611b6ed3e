#pragma once
// The model-type text of any model object that keeps it in its Type member, as a copy; used
// where results and messages name the model a part was solved with.
#include <string>

template <typename Model>
std::string GetModelTypeString(const Model& model) { return std::string(model.Type); }
