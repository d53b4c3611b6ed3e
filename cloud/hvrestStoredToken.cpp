// Authentication of the REST client while this library has no login operation: the token
// that the owner stored after its own login is handed back; without one nothing is sent.
#include "cloud/hvrestClass.h"

MessageList hvrestClass::Authenticate(std::string& tokenOut) {
  MessageList messages;
  if (!authenticated) {
    messages.AddError("hvrest: not logged in to the cloud service; log in first");
    return messages;
  }
  tokenOut = token;
  return messages;
}
