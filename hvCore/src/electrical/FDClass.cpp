/*
 * Models that do not override the ion query answer with an error, outputs untouched.
 */
#include "electrical/FDClass.h"

MessageList FDClass::GetIonConcentrations(double& /*anionAverage*/, double& /*cationAverage*/,
                                          double& /*anionReference*/, double& /*cationReference*/) {
  return MessageListWithError("ions are only supported within the 1D detailed solver");
}
