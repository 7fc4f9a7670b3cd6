// A page posts any JSON it likes to the "moku" handler. Whatever the bytes, the dispatch
// reaches at most one operation, with well-formed arguments, and nothing throws out.
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/page_message.h"
#include "fuzz_check.h"
#include "services/http_proxy.h"
#include "util/utf8.h"

namespace moku {
namespace {

// The accepted bytes are HTTP's token characters. The view leaves out the literal's closing NUL,
// so byte 0 is refused, as is every byte above 0x7F.
bool isTokenCharacter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool isToken(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (!isTokenCharacter(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// The scheme as written before the first ":", in lower case.
std::string schemeOf(std::string_view url) {
  std::string scheme(url.substr(0, url.find(':')));
  // std::tolower is undefined for negative values, hence the cast to unsigned char first.
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme;
}

// What an httpRequest message turns into is checked where it is read.
void checkProxyRequest(const nlohmann::json& message) {
  const auto request = readHttpRequest(message);
  if (!request) return;
  FUZZ_CHECK(message["reqId"].is_string() && message["url"].is_string(), "a request without string id and URL read");
  // Only a Send verdict is held to the rules below; a request with any other verdict returns with
  // its fields unchecked.
  if (request->verdict != ProxyRequest::Verdict::Send) return;
  const auto scheme = schemeOf(request->request.url);
  FUZZ_CHECK(scheme == "http" || scheme == "https", "a request to another scheme than http(s) goes out");
  FUZZ_CHECK(isToken(request->request.method), "a method that is no token goes out");
  for (const auto& header : request->request.headers) {
    FUZZ_CHECK(isToken(header.name), "a header name that is no token goes out");
    // The explicit length 3 keeps the NUL in the searched set; built from the bare literal, the
    // view would end before it.
    FUZZ_CHECK(header.value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos,
               "a header value with a line break or NUL goes out");
  }
}

// Stands in for the real operations: each override reports the message type it belongs to, then
// compares its arguments with the message's own fields.
class Recorder : public PageMessageHandler {
 public:
  explicit Recorder(const nlohmann::json& message) : message_(message) {}

  int calls = 0;

  void setIgnoreMouse(bool) override { reached("setIgnoreMouse"); }
  void setWindowPerchEnabled(bool) override { reached("setWindowPerch"); }
  void openFilePickerToEat() override { reached("pickFilesToEat"); }
  void syncFeishuCaldav(const std::string& user, const std::string& pass) override {
    reached("syncFeishuCaldav");
    FUZZ_CHECK(message_["user"] == user && message_["pass"] == pass, "credentials differ from the message's");
    text(user);
    text(pass);
  }
  void performHttpRequest(const nlohmann::json& message) override {
    reached("httpRequest");
    // Compares addresses, so even an equal copy of the message fails.
    FUZZ_CHECK(&message == &message_, "the proxy got another message");
    checkProxyRequest(message);
  }
  void startNativeVoiceInput(const std::string& apiKey) override {
    reached("startVoiceInput");
    text(apiKey);
    // On a const json, operator[] needs the key to exist, so contains comes first. A missing key
    // gives null, which takes the empty-key branch below.
    const auto& field = message_.contains("apiKey") ? message_["apiKey"] : nlohmann::json();
    FUZZ_CHECK(field.is_string() ? field == apiKey : apiKey.empty(), "the key is not the message's or empty");
  }
  void stopNativeVoiceInputAndCancel(bool) override { reached("stopVoiceInput"); }
  void performSelfUpdate(const std::string& url) override {
    reached("performSelfUpdate");
    text(url);
    const auto& field = message_.contains("url") ? message_["url"] : nlohmann::json();
    // With "url": 5 the handler must receive "", not "5"; with a string it must receive exactly
    // that string.
    FUZZ_CHECK(field.is_string() ? field == url : url.empty(), "the URL is not the message's or empty");
  }
  void focusWindow() override { reached("focusWindow"); }
  void quitApp() override { reached("quitApp"); }

 private:
  // Takes the type as the page writes it, which can differ from the method's name:
  // setWindowPerchEnabled answers to "setWindowPerch".
  void reached(const char* type) {
    ++calls;
    FUZZ_CHECK(calls == 1, "one message reached more than one operation");
    FUZZ_CHECK(message_.is_object() && message_["type"] == type, "an operation other than the message's type");
  }
  static void text(const std::string& value) { FUZZ_CHECK(text::isUtf8(value), "a text argument that is not UTF-8"); }

  // Held by reference, so the message must outlive the recorder.
  const nlohmann::json& message_;
};

}  // namespace
}  // namespace moku

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace moku;
  // The explicit size keeps NUL bytes inside the input instead of ending it there.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  nlohmann::json message;
  try {
    message = readPageJson(text);
  } catch (...) {
    FUZZ_CHECK(false, "reading the page's JSON threw");
  }
  // Text the plain reader takes means the same after the lone surrogates are mended.
  const auto plain = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!plain.is_discarded()) FUZZ_CHECK(plain == message, "mending surrogates changed valid JSON");

  // This message is not const, so operator[] would insert a missing "type"; contains guards
  // against changing the input before dispatch.
  const bool known = message.is_object() && message.contains("type") && message["type"].is_string();
  Recorder recorder(std::as_const(message));
  try {
    dispatchPageMessage(message, recorder);
  } catch (...) {
    FUZZ_CHECK(false, "the dispatch threw");
  }
  // Checked one way only: a string type that names no operation may also end with zero calls.
  if (!known) FUZZ_CHECK(recorder.calls == 0, "a message without a string type was served");
  // Everything read stays writable as strict UTF-8 JSON.
  try {
    (void)message.dump();
  } catch (...) {
    FUZZ_CHECK(false, "what was read cannot be written back as UTF-8");
  }
  return 0;
}
