#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <jsc/jsc.h>

namespace moku::testing {

// A JavaScriptCore context that runs scripts and answers their value as text; a script that
// throws fails the test.
class ScriptContext {
 public:
  std::string run(const std::string& script) {
    ValuePtr value(jsc_context_evaluate(context_.get(), script.c_str(), -1));
    if (JSCException* exception = jsc_context_get_exception(context_.get())) {
      ADD_FAILURE() << "script threw: " << jsc_exception_get_message(exception) << "\n" << script.substr(0, 2000);
      jsc_context_clear_exception(context_.get());
      return {};
    }
    char* text = jsc_value_to_string(value.get());
    std::string out = text ? text : "";
    g_free(text);
    return out;
  }

 private:
  struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
  };
  using ContextPtr = std::unique_ptr<JSCContext, Unref>;
  using ValuePtr = std::unique_ptr<JSCValue, Unref>;

  ContextPtr context_{jsc_context_new()};
};

}  // namespace moku::testing
