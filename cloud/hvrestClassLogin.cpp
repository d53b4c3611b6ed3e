// The REST client's login: the user's RSA-hex name, the password from the credential store or
// the owner's prompt, the bearer token, and the account's contingents.
#include <curl/curl.h>

#include <cstring>
#include <exception>
#include <mutex>
#include <nlohmann/json.hpp>

#include "cloud/CloudMessages.h"
#include "cloud/hvcryptoClass.h"
#include "cloud/hvrestClass.h"
#include "foundation/LoggerClass.h"

namespace {
const char* const className = "hvrestClass";

// A password, a form body or a reply with a token, wiped on every path out of the scope.
class SecretText {
 public:
  SecretText() = default;
  ~SecretText() { WipeSecret(text); }
  // A copy would be a second buffer holding the secret, so the type can be neither copied nor
  // assigned; functions work on the text itself by reference.
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  std::string text;
};

// A form value percent-encoded by the transfer library; the library's copy is wiped before it
// is freed, since the value may be a password.
void AppendFormValue(CURL* handle, const std::string& value, std::string& body) {
  // Characters such as '&' and '%' come out as percent codes: the password "a&b" is appended as
  // "a%26b" and cannot end its own form field early. A NUL byte becomes "%00", which is why strlen
  // below finds the whole length.
  char* escaped = curl_easy_escape(handle, value.data(), static_cast<int>(value.size()));
  if (escaped == nullptr) throw std::bad_alloc();
  const size_t length = std::strlen(escaped);
  // append may have to grow the body and throw; the library's copy is then still wiped and freed
  // before the exception goes on.
  try {
    body.append(escaped, length);
  } catch (...) {
    explicit_bzero(escaped, length);
    curl_free(escaped);
    throw;
  }
  explicit_bzero(escaped, length);
  curl_free(escaped);
}
}  // namespace

// Stores the plain name and derives encodedUserName from it, the form that the requests send. An
// ordinary name needs the configured public key and is RSA-encrypted to hex text; encodedUserName
// is assigned only once that has succeeded. "admin" is taken as it is and works without the key.
MessageList hvrestClass::SetUser(const std::string& name) {
  MessageList messages;
  try {
    userName = name;
    // The service knows its administrator account by the plain name; it grants nothing here.
    if (name == "admin") {
      encodedUserName = name;
      return messages;
    }
    if (publicKeyText.empty()) {
      messages.AddError("hvrest: the cloud service's public key is not configured");
      return messages;
    }
    hvcryptoClass crypto(nameKeyText, ivSourceText);
    messages.Merge(crypto.SetRSAPublicKey(publicKeyText));
    if (messages.hasError) return messages;
    std::string encoded;
    messages.Merge(crypto.EncryptStringRSAHex(name, encoded));
    if (messages.hasError) return messages;
    encodedUserName = encoded;
  } catch (const std::exception& exception) {
    AddExceptionErrors(messages, exception, className, "SetUser");
  }
  return messages;
}

MessageList hvrestClass::AskPassword(std::string& password, bool& remember) {
  if (passwordCallback == nullptr)
    return MessageListWithError("hvrest: no password callback set; cannot log in user '" + userName + "'");
  return passwordCallback(passwordUserData, userName, password, remember);
}

// Hands back the token of an earlier login when there is one. Otherwise it finds a password, from
// the store if rememberPassword is set and else through the callback, and leaves the exchange with
// the service to LoginRequest. The setup check comes first so that the user is not asked for a
// password that could not be sent.
MessageList hvrestClass::Authenticate(std::string& tokenOut) {
  MessageList messages;
  try {
    if (TakeLoginToken(tokenOut)) return messages;
    messages.Merge(CheckLoginSetup());
    if (messages.hasError) return messages;
    const std::string notedName = userName;
    SecretText password;
    if (rememberPassword) {
      messages.Merge(GetStoredPassword(userName, password.text, *passwordStore));
      if (messages.hasError) {
        // No entry or no reachable store: the user is asked, and that password is not kept.
        messages.Clear();
        messages.Merge(AskPassword(password.text, rememberPassword));
        if (messages.hasError) return messages;
      }
    } else {
      // The answer goes to a local first: rememberPassword becomes true only once the store has
      // taken the password, so a later login does not look for an entry that was never written.
      bool remember = false;
      messages.Merge(AskPassword(password.text, remember));
      if (messages.hasError) return messages;
      if (remember) {
        messages.Merge(StorePassword(userName, password.text, *passwordStore));
        if (messages.hasError) return messages;
        rememberPassword = true;
      }
    }
    // userName may have changed while the password was asked for. encodedUserName then still
    // belongs to the old name, so SetUser derives it again before it goes out with the password.
    if (userName != notedName) {
      messages.Merge(SetUser(userName));
      if (messages.hasError) return messages;
    }

    messages.Merge(LoginRequest(password.text, tokenOut));
    WipeSecret(password.text);
  } catch (const std::exception& exception) {
    AddExceptionErrors(messages, exception, className, "Authenticate");
  }
  return messages;
}

// Reads the flag and the token under the lock that LoginRequest holds while it sets both, so the
// two belong together. tokenOut is untouched when the result is false.
bool hvrestClass::TakeLoginToken(std::string& tokenOut) {
  std::lock_guard lock(loginMutex);
  if (!authenticated) return false;
  tokenOut = token;
  return true;
}

MessageList hvrestClass::CheckLoginSetup() const {
  MessageList messages;
  if (baseUrl.empty())
    messages.AddError("hvrest: calling Authenticate before successful SetServer");
  else if (encodedUserName.empty())
    messages.AddError("hvrest: calling Authenticate before successful SetUser");
  return messages;
}

// Sends the name and password as a form with an empty bearer token, since there is none yet, and
// takes the token and the user record from the JSON reply. Exceptions from building the body go to
// the caller's handler; those from reading the reply become one fixed message that does not quote
// it.
MessageList hvrestClass::LoginRequest(const std::string& password, std::string& tokenOut) {
  MessageList messages;
  GlobalLogger.Print("hvrest: logging in user '" + userName + "'");
  SecretText body;
  body.text = "username=";
  AppendFormValue(curlHandle, encodedUserName, body.text);
  body.text += "&password=";
  AppendFormValue(curlHandle, password, body.text);
  SecretText reply;
  messages.Merge(PostRequest("HelvarRest/api/Commands/authenticateUser", body.text, "", reply.text));
  if (messages.hasError) return messages;
  try {
    const nlohmann::json parsed = nlohmann::json::parse(reply.text);
    std::string newToken = ReadJsonString(parsed, "token");
    // GetUserInfo locks loginMutex itself, so this copy has to be made before the lock below; the
    // other order would lock the mutex twice in one thread. FromJson works on the copy, and a
    // reply with an empty token leaves userInfo as it was.
    CloudUserRecord user = GetUserInfo();
    user.FromJson(parsed.is_object() ? parsed.value("user", nlohmann::json()) : nlohmann::json());
    if (newToken.empty()) throw std::invalid_argument("empty token");
    std::lock_guard lock(loginMutex);
    userInfo = user;
    token = std::move(newToken);
    authenticated = true;
    tokenOut = token;
  } catch (const std::exception&) {
    messages.AddError("hvrest: problem parsing user json\n");
  }
  return messages;
}

// Works like Authenticate but with the caller's password: neither the store nor the callback is
// used. If a login already exists, its token is returned and the password is not tried.
MessageList hvrestClass::AuthenticateWithPassword(const std::string& password, std::string& tokenOut) {
  MessageList messages;
  try {
    if (TakeLoginToken(tokenOut)) return messages;
    messages.Merge(CheckLoginSetup());
    if (messages.hasError) return messages;
    messages.Merge(LoginRequest(password, tokenOut));
  } catch (const std::exception& exception) {
    AddExceptionErrors(messages, exception, className, "AuthenticateWithPassword");
  }
  return messages;
}

MessageList hvrestClass::ResetPassword(CloudUserRecord user, const std::string& newPassword) {
  MessageList messages;
  try {
    SecretText body;
    body.text = "newPassword=";
    AppendFormValue(curlHandle, newPassword, body.text);
    SecretText reply;
    const std::string path = "HelvarRest/api/User/" + EscapePathPart(user.username) + "/resetPassword";
    messages.Merge(RequestWithLogin(true, path, body.text, reply.text));
  } catch (const std::exception& exception) {
    AddExceptionErrors(messages, exception, className, "ResetPassword");
  }
  return messages;
}

// Logs in if needed, then sends a POST or, when post is false, a GET, for which body is ignored.
// After a failed login nothing is sent to path.
MessageList hvrestClass::RequestWithLogin(bool post, const std::string& path, const std::string& body,
                                          std::string& reply, const TransferSettings& settings) {
  SecretText bearer;
  MessageList messages = Authenticate(bearer.text);
  if (messages.hasError) return messages;
  messages.Merge(post ? PostRequest(path, body, bearer.text, reply, settings)
                      : GetRequest(path, bearer.text, reply, settings));
  return messages;
}

CloudUserRecord hvrestClass::GetUserInfo() const {
  std::lock_guard lock(loginMutex);
  return userInfo;
}

MessageList hvrestClass::GetUserContingents(CloudQuotaRecord& quota) {
  MessageList messages;
  try {
    std::string reply;
    messages.Merge(RequestWithLogin(false, "HelvarRest/api/User/" + EscapePathPart(encodedUserName), "", reply));
    if (messages.hasError) return messages;
    try {
      quota.FromJson(nlohmann::json::parse(reply));
    } catch (const std::exception&) {
      messages.AddError("hvrest: problem parsing user contingents json\n");
    }
  } catch (const std::exception& exception) {
    AddExceptionErrors(messages, exception, className, "GetUserContingents");
  }
  return messages;
}

// The messages of GetStoredPassword are dropped, so the caller gets the text alone. An exception
// ends here, after whatever had been read is wiped.
std::string hvrestClass::ReadStoredPassword(const std::string& user) {
  std::string password;
  try {
    GetStoredPassword(user, password, *passwordStore);
  } catch (const std::exception&) {
    WipeSecret(password);
  }
  return password;
}

// The leading :: picks the free function of the same name; without it the lookup would stop at
// this member.
void hvrestClass::DeleteStoredPassword(const std::string& user) {
  try {
    ::DeleteStoredPassword(user, *passwordStore);
  } catch (const std::exception&) {
    // Like writes, a failed removal is not reported.
  }
}

void hvrestClass::WriteStoredPassword(const std::string& user, const std::string& password) {
  try {
    StorePassword(user, password, *passwordStore);
  } catch (const std::exception&) {
    // The desktop's seam reports nothing; the next login asks again.
  }
}
