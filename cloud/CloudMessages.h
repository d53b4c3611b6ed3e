#pragma once
// Message texts shared by the cloud client's classes.
#include <exception>
#include <string>

#include "foundation/MessageList.h"

// A standard exception caught inside an operation: its own text, then the internal error
// that names the class and the operation.
inline void AddExceptionErrors(MessageList& messages, const std::exception& exception, const char* className,
                               const char* operation) {
  messages.AddError(exception.what());
  messages.AddError(std::string("internal: exception in class ") + className + "::" + operation +
                    "; please report bug");
}
