/*
 * Pins down how message texts become calls and how replies become texts. parseCall() gives a call
 * or nothing, and the cases show which members must have the right type, which have defaults and
 * which are passed on unjudged; encodeReply() and encodeError() are compared with whole texts.
 */
#include "agent/varlink_call.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantorel::agent {
namespace {

using nlohmann::json;

TEST(ParseCall, ReadsMethodParametersAndFlags) {
  // The unknown member "extra" does not make the call invalid.
  const auto call = parseCall(
      R"({"method":"a.b.C","parameters":{"x":1},"oneway":true,"more":true,"upgrade":false,"extra":[]})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->method, "a.b.C");
  // The interface is what stands before the last point, so "a.b.C" gives "a.b".
  EXPECT_EQ(call->interfaceName(), "a.b");
  EXPECT_EQ(call->parameters, json({{"x", 1}}));
  EXPECT_TRUE(call->oneway);
  EXPECT_TRUE(call->more);
  EXPECT_FALSE(call->upgrade);
}

TEST(ParseCall, MissingOrNullParametersAreAnEmptyObject) {
  for (const char* text : {R"({"method":"a.B"})", R"({"method":"a.B","parameters":null})"}) {
    SCOPED_TRACE(text);
    const auto call = parseCall(text);
    ASSERT_TRUE(call);
    // null counts as absent for parameters, but not for a flag: "upgrade":null is among the
    // rejected texts below.
    EXPECT_EQ(call->parameters, json::object());
    EXPECT_FALSE(call->oneway);
  }
}

TEST(ParseCall, RejectsWhatIsNotACall) {
  const std::vector<std::string> texts = {
      "",
      "not json",
      R"({"method":"a.B")",  // cut short
      "[]",
      R"("a.B")",
      "{}",
      R"({"method":7})",
      R"({"method":null})",
      R"({"method":"a.B","oneway":"yes"})",
      R"({"method":"a.B","more":1})",
      R"({"method":"a.B","upgrade":null})",
      std::string(R"({"method":"a.B"})") + "x",  // trailing garbage
      std::string(60000, '['),                   // deep nesting must not crash
  };
  for (const auto& text : texts) {
    // Cut to 40 characters, as the nested text alone has 60000.
    SCOPED_TRACE(text.substr(0, 40));
    EXPECT_FALSE(parseCall(text));
  }
}

TEST(ParseCall, ParametersOfAnyTypeAreKeptForTheMethodToJudge) {
  const auto call = parseCall(R"({"method":"a.B","parameters":[1]})");
  ASSERT_TRUE(call);
  EXPECT_TRUE(call->parameters.is_array());
}

TEST(ParseCall, MethodWithoutPointHasNoInterface) {
  const auto call = parseCall(R"({"method":"Version"})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->interfaceName(), "");
}

TEST(EncodeReply, WritesParametersAndErrorsCompactly) {
  // nlohmann::json keeps object keys sorted, so comparing whole texts is stable.
  EXPECT_EQ(encodeReply(json{{"version", 1}}), R"({"parameters":{"version":1}})");
  EXPECT_EQ(encodeReply(json::object()), R"({"parameters":{}})");
  EXPECT_EQ(encodeError("org.varlink.service.MethodNotFound", json{{"method", "a.B"}}),
            R"({"error":"org.varlink.service.MethodNotFound","parameters":{"method":"a.B"}})");
}

TEST(EncodeReply, TextIsEscapedAndHoldsNoTerminator) {
  const std::string reply = encodeReply(json{{"snapshot", "{\"a\":\"\x01\"}"}});
  // A zero byte ends a message on the connection, so one inside the text would split the reply in
  // two.
  EXPECT_EQ(reply.find('\0'), std::string::npos);
  EXPECT_EQ(json::parse(reply)["parameters"]["snapshot"], "{\"a\":\"\x01\"}");
}

}  // namespace
}  // namespace vantorel::agent
