/*
 * Sends JSON call texts to a RequestHandler and checks what its reply callback receives.
 * HandlerRig joins a handler to a test agent, passes one message at a time and records whether it
 * was accepted, how often the callback ran and with what. Calls with a method name run the
 * callback once, with nullopt if the client asked for no reply, while texts that are no call are
 * refused without running it.
 */
#include "agent/request_handler.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "agent/sensors_interface.hpp"
#include "agent_test_support.hpp"

namespace vantorel::agent {
namespace {

using namespace testing;
using nlohmann::json;

// reply is empty both when the callback never ran and when it ran with nullopt; sends tells the
// two apart, 0 against 1.
struct Handled {
  bool accepted = false;
  int sends = 0;
  std::optional<std::string> reply;
};

// Hands `message` to a fresh handler and waits for its one reply.
class HandlerRig {
 public:
  explicit HandlerRig(bool readsActivationLock = true, AgentSettings settings = {})
      : rig_(chipReader(), std::move(settings)),
        handler_(std::make_shared<Answers>(rig_.agentPointer(), readsActivationLock)) {}

  // The counter and the promise are held by shared pointers because the callback may run on
  // another thread, or after this function has stopped waiting and returned.
  Handled handle(const std::string& message) {
    auto sends = std::make_shared<std::atomic<int>>(0);
    auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
    Handled handled;
    handled.accepted = handler_.handle(message, [sends, promise](std::optional<std::string> reply) {
      // Just the first call may fill the promise: a second set_value would throw. Further calls
      // still raise the count, so the tests can see them.
      if (++*sends == 1) {
        promise->set_value(std::move(reply));
      }
    });
    // A refused message has no callback to wait for, and waiting anyway would cost the full 10
    // seconds.
    if (handled.accepted) {
      auto future = promise->get_future();
      // On a timeout reply stays empty and the test fails on its expectations instead of hanging.
      if (future.wait_for(10s) == std::future_status::ready) {
        handled.reply = future.get();
      }
      // A late second reply would show up here.
      std::this_thread::sleep_for(1ms);
    }
    handled.sends = *sends;
    return handled;
  }

  SensorsAgent& agent() { return rig_.agent(); }

 private:
  // Must stay declared above handler_: members are built in this order, and handler_ is made from
  // a pointer that rig_ supplies. On destruction the handler goes first.
  AgentRig rig_;
  RequestHandler handler_;
};

TEST(RequestHandler, AnswersEachCallWithItsReply) {
  struct Case {
    const char* name;
    std::string message;
    std::string expected;
  };
  // Replies are compared as whole texts, so spacing and key order count as well; the keys stand in
  // alphabetical order. The interface is what precedes the last dot: org.example.Thing.Do asks for
  // org.example.Thing. A name without a dot has no interface to report and gets MethodNotFound.
  const std::vector<Case> cases = {
      {"version", sensorsCall("Version"), R"({"parameters":{"version":1}})"},
      {"release version", sensorsCall("ReleaseVersion"), R"({"parameters":{"version":"9.8.7"}})"},
      {"activation lock without a source", sensorsCall("ReadActivationLock"),
       R"({"parameters":{}})"},
      {"empty parameters", R"({"method":"com.dostrevel.vantorel.sensors.Version","parameters":{}})",
       R"({"parameters":{"version":1}})"},
      {"null parameters",
       R"({"method":"com.dostrevel.vantorel.sensors.Version","parameters":null})",
       R"({"parameters":{"version":1}})"},
      // One reply even for a client that would take several.
      {"more", R"({"method":"com.dostrevel.vantorel.sensors.Version","more":true})",
       R"({"parameters":{"version":1}})"},
      {"unknown method", sensorsCall("Reboot"),
       R"({"error":"org.varlink.service.MethodNotFound","parameters":{"method":"com.dostrevel.vantorel.sensors.Reboot"}})"},
      {"method names are case-sensitive", sensorsCall("version"),
       R"({"error":"org.varlink.service.MethodNotFound","parameters":{"method":"com.dostrevel.vantorel.sensors.version"}})"},
      {"unknown interface", R"({"method":"org.example.Thing.Do"})",
       R"({"error":"org.varlink.service.InterfaceNotFound","parameters":{"interface":"org.example.Thing"}})"},
      {"interface that only shares a prefix",
       R"({"method":"com.dostrevel.vantorel.sensorsX.Version"})",
       R"({"error":"org.varlink.service.InterfaceNotFound","parameters":{"interface":"com.dostrevel.vantorel.sensorsX"}})"},
      {"no interface at all", R"({"method":"Version"})",
       R"({"error":"org.varlink.service.MethodNotFound","parameters":{"method":"Version"}})"},
      {"unexpected parameter",
       R"({"method":"com.dostrevel.vantorel.sensors.ReadSensors","parameters":{"fast":true}})",
       R"({"error":"org.varlink.service.InvalidParameter","parameters":{"parameter":"fast"}})"},
      {"parameters not an object",
       R"({"method":"com.dostrevel.vantorel.sensors.Version","parameters":[1]})",
       R"({"error":"org.varlink.service.InvalidParameter","parameters":{"parameter":"parameters"}})"},
      {"upgrade", R"({"method":"com.dostrevel.vantorel.sensors.Version","upgrade":true})",
       R"({"error":"org.varlink.service.InvalidParameter","parameters":{"parameter":"upgrade"}})"},
      {"service info", R"({"method":"org.varlink.service.GetInfo"})",
       R"({"parameters":{"interfaces":["org.varlink.service","com.dostrevel.vantorel.sensors"],"product":"vantorel-sensors","url":"","vendor":"Dostrevel","version":")" +
           std::string(VANTOREL_PROJECT_VERSION) + R"("}})"},
      {"unknown service method", R"({"method":"org.varlink.service.Shutdown"})",
       R"({"error":"org.varlink.service.MethodNotFound","parameters":{"method":"org.varlink.service.Shutdown"}})"},
      {"description of an unknown interface",
       R"({"method":"org.varlink.service.GetInterfaceDescription","parameters":{"interface":"org.example"}})",
       R"({"error":"org.varlink.service.InterfaceNotFound","parameters":{"interface":"org.example"}})"},
      {"description without its parameter",
       R"({"method":"org.varlink.service.GetInterfaceDescription"})",
       R"({"error":"org.varlink.service.InvalidParameter","parameters":{"parameter":"interface"}})"},
      {"description with a parameter of the wrong type",
       R"({"method":"org.varlink.service.GetInterfaceDescription","parameters":{"interface":3}})",
       R"({"error":"org.varlink.service.InvalidParameter","parameters":{"parameter":"interface"}})"},
      {"description with an extra parameter",
       R"({"method":"org.varlink.service.GetInterfaceDescription","parameters":{"interface":"org.varlink.service","x":1}})",
       R"({"error":"org.varlink.service.InvalidParameter","parameters":{"parameter":"x"}})"},
  };
  // Supplies the 9.8.7 that the release version row expects. No activation lock source is set, so
  // that row gets empty parameters although the rig is allowed to read the lock.
  AgentSettings settings;
  settings.releaseVersion = "9.8.7";
  // One rig serves all rows, so an error reply must not keep the handler from answering the next
  // call.
  HandlerRig rig(true, settings);
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    const auto handled = rig.handle(testCase.message);
    EXPECT_TRUE(handled.accepted);
    EXPECT_EQ(handled.sends, 1);
    EXPECT_EQ(handled.reply, testCase.expected);
  }
  EXPECT_EQ(rig.agent().working(), 0) << "none of these is work";
}

TEST(RequestHandler, ReadSensorsCarriesTheSnapshotTextAsAString) {
  HandlerRig rig;
  const auto handled = rig.handle(sensorsCall("ReadSensors"));
  ASSERT_TRUE(handled.reply);
  // The snapshot is JSON text inside a JSON string, so it takes two parses: the first yields the
  // string, the second its content.
  const auto reply = json::parse(*handled.reply);
  ASSERT_TRUE(reply["parameters"]["snapshot"].is_string());
  const auto snapshot = json::parse(reply["parameters"]["snapshot"].get<std::string>());
  EXPECT_EQ(snapshot["chipCelsius"], 47.3);
  EXPECT_EQ(handled.sends, 1);
}

TEST(RequestHandler, InterfaceDescriptionsAreTheShippedTexts) {
  std::ifstream file(std::string(VANTOREL_BUILD_SHARE_DIR) +
                     "/com.dostrevel.vantorel.sensors.varlink");
  ASSERT_TRUE(file) << "the interface file is shipped in the share folder";
  const std::string shipped{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};

  HandlerRig rig;
  // Both pairs are spelled out as std::string because the elements of a braced list in a range-for
  // must have one common type.
  for (const auto& [interface, text] :
       {std::pair{std::string(sensorsInterfaceName), shipped},
        std::pair{std::string(serviceInterfaceName), std::string(serviceInterfaceDescription())}}) {
    SCOPED_TRACE(interface);
    const auto handled = rig.handle(json{
        {"method", "org.varlink.service.GetInterfaceDescription"},
        {"parameters",
         {{"interface", interface}}}}.dump());
    ASSERT_TRUE(handled.reply);
    EXPECT_EQ(json::parse(*handled.reply)["parameters"]["description"], text);
  }
  // Comparing the reply with the file would still pass if both lacked a method, so the file is
  // also checked for the names and signatures clients rely on. The line break after the interface
  // name rules out a longer name.
  EXPECT_NE(shipped.find("interface com.dostrevel.vantorel.sensors\n"), std::string::npos);
  for (const char* method :
       {"method Version() -> (version: int)", "method ReadSensors() -> (snapshot: ?string)",
        "method ReadActivationLock() -> (enabled: ?bool)",
        "method ReleaseVersion() -> (version: ?string)"}) {
    EXPECT_NE(shipped.find(method), std::string::npos) << method;
  }
}

TEST(RequestHandler, OnewayCallsRunButSendNothing) {
  HandlerRig rig;
  // The second message names an unknown method: its error is dropped as well, since a oneway
  // client reads no reply of either kind.
  for (const char* message :
       {R"({"method":"com.dostrevel.vantorel.sensors.ReadSensors","oneway":true})",
        R"({"method":"com.dostrevel.vantorel.sensors.Nope","oneway":true})"}) {
    SCOPED_TRACE(message);
    const auto handled = rig.handle(message);
    EXPECT_TRUE(handled.accepted);
    // The callback still runs once, with nullopt, which tells the caller that the call is dealt
    // with and nothing is to be written.
    EXPECT_EQ(handled.sends, 1);
    EXPECT_EQ(handled.reply, std::nullopt);
  }
  // The read may still be under way when the callback runs, so the work count is polled until it
  // drops to 0.
  EXPECT_TRUE(eventually([&] { return rig.agent().working() == 0; }));
}

TEST(RequestHandler, RefusesWhatIsNotACallWithoutReplying) {
  HandlerRig rig;
  // The texts fail at different stages: the first two are not JSON, the third is no object, the
  // fourth has no method and the last has one that is no string.
  for (const char* message : {"", "garbage", "[1,2]", R"({"parameters":{}})", R"({"method":1})"}) {
    SCOPED_TRACE(message);
    const auto handled = rig.handle(message);
    EXPECT_FALSE(handled.accepted);
    EXPECT_EQ(handled.sends, 0);
  }
}

}  // namespace
}  // namespace vantorel::agent
