// Free text placed in a page call comes out of the page's own engine exactly as it went in:
// nothing in it ends the string literal or the call early, and the call is made once.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <jsc/jsc.h>
#include <sodium.h>

#include "bridge/page_calls.h"
#include "bridge/script_text.h"
#include "files/file_uri.h"
#include "fuzz_check.h"
#include "util/utf8.h"

namespace {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using ContextPtr = std::unique_ptr<JSCContext, GObjectUnref>;
using ValuePtr = std::unique_ptr<JSCValue, GObjectUnref>;

JSCContext* engine() {
  static ContextPtr context = [] {
    ContextPtr made(jsc_context_new());
    ValuePtr(jsc_context_evaluate(made.get(),
                                  "var window = this; var calls = [];"
                                  "window.__mokuOnFilesEaten = function () { calls.push(Array.from(arguments)); };"
                                  "window.__mokuOnActiveWindow = function () { calls.push(Array.from(arguments)); };"
                                  "window.__mokuOnICSData = function () { calls.push(Array.from(arguments)); };",
                                  -1));
    return made;
  }();
  return context.get();
}

// Runs `script` and answers whether `check` then holds; a script that throws fails.
bool holds(const std::string& script, const char* check) {
  JSCContext* context = engine();
  ValuePtr(jsc_context_evaluate(context, "calls = [];", -1));
  ValuePtr(jsc_context_evaluate(context, script.data(), static_cast<gssize>(script.size())));
  if (jsc_context_get_exception(context)) {
    jsc_context_clear_exception(context);
    return false;
  }
  ValuePtr result(jsc_context_evaluate(context, check, -1));
  const bool ok = jsc_value_to_boolean(result.get());
  jsc_context_clear_exception(context);
  return ok;
}

double numberFrom(moku::fuzz::Input& input) {
  double value = 0;
  unsigned char bytes[sizeof value];
  for (auto& b : bytes) b = input.byte();
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

}  // namespace

// The engine keeps some of its own allocations until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libjavascriptcoregtk-4.1.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace moku;
  fuzz::Input input(data, size);
  const double x = numberFrom(input);
  // The page's strings are Unicode: names reach the emitters as valid UTF-8.
  const std::string text = text::validUtf8(input.rest());

  JSCContext* context = engine();
  std::unique_ptr<GBytes, decltype(&g_bytes_unref)> bytes(g_bytes_new(text.data(), text.size()), g_bytes_unref);
  ValuePtr expected(jsc_value_new_string_from_bytes(context, bytes.get()));
  jsc_context_set_value(context, "expected", expected.get());

  FUZZ_CHECK(holds("'" + script_text::escaped(text) + "'", "true"), "an escaped string is no single literal");
  FUZZ_CHECK(holds("var got = '" + script_text::escaped(text) + "';", "got === expected"),
             "an escaped string reads back as another");
  FUZZ_CHECK(holds(page_call::filesEaten(3, text), "calls.length === 1 && calls[0].length === 2 && calls[0][0] === 3 && "
                                                   "calls[0][1] === expected"),
             "the eaten file's name arrives changed");
  FUZZ_CHECK(holds(page_call::activeWindow(text, x, 2, 3, 4),
                   "calls.length === 1 && calls[0].length === 1 && "
                   "Object.keys(calls[0][0]).join() === 'appName,x,y,width,height' && "
                   "calls[0][0].appName === expected && isFinite(calls[0][0].x) && calls[0][0].height === 4"),
             "the window's name or frame arrives changed");
  if (std::isfinite(x) && std::fabs(x) < 1e15) {
    // Within half of the last written decimal, give or take the double nearest to it (an
    // ulp is already 1/8 at 1e15).
    ValuePtr exact(jsc_value_new_number(context, x));
    jsc_context_set_value(context, "exact", exact.get());
    const char* near = "Math.abs(calls[0][0].x - exact) <= 0.05 + 2 * Number.EPSILON * Math.abs(exact)";
    FUZZ_CHECK(holds(page_call::activeWindow(text, x, 2, 3, 4), near), "a coordinate arrives moved");
  }
  FUZZ_CHECK(holds(page_call::icsUnreachable(text), "calls.length === 1 && calls[0][1] === '无法连接 ' + expected"),
             "the unreachable host's name arrives changed");

  // Base64 page text needs no escaping: it is only the alphabet, and decodes back.
  const std::string encoded = script_text::base64(input.rest());
  FUZZ_CHECK(encoded.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") ==
                 std::string::npos,
             "Base64 text outside its alphabet");
  std::string decoded(input.rest().size() + 1, '\0');
  size_t decodedSize = 0;
  const int r = encoded.empty() ? 0
                                : sodium_base642bin(reinterpret_cast<unsigned char*>(decoded.data()), decoded.size(),
                                                    encoded.data(), encoded.size(), nullptr, &decodedSize, nullptr,
                                                    sodium_base64_VARIANT_ORIGINAL);
  FUZZ_CHECK(r == 0 && decoded.substr(0, decodedSize) == input.rest(), "Base64 text does not decode back");
  return 0;
}
