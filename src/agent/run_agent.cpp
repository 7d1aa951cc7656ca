#include "agent/run_agent.hpp"

#include <algorithm>
#include <asio/post.hpp>
#include <csignal>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "agent/activation_lock_profiler.hpp"
#include "agent/code_signing_requirement.hpp"
#include "agent/demand_threads.hpp"
#include "agent/event_loops.hpp"
#include "agent/identity/code_identity_admission.hpp"
#include "agent/identity/linux/trust_folder.hpp"
#include "agent/linux/descriptor_limit.hpp"
#include "agent/linux/service_sockets.hpp"
#include "agent/service_endpoints.hpp"
#include "bundle/bundle.hpp"

namespace vantorel::agent {
namespace {

// Event loops serving the connections, each on a thread of its own; the first also
// runs the listeners and the idle check. Two at least, so that one busy connection
// never holds up all others; more on larger machines, where several clients calling
// at once would otherwise queue behind each other, but few, as most of the time every
// loop is idle.
std::size_t loopCount() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(cores / 2, 2, 4);
}

// Concurrent Activation Lock look-ups; each may hold a thread for many seconds.
constexpr std::size_t activationLockThreads = 2;

// Threads for the cheap part of checking clients (signature, chain, requirement), and
// for hashing executables, which may take a second for a large one.
constexpr std::size_t checkThreads = 2;
constexpr std::size_t hashThreads = 2;

identity::CodeIdentityAdmission::Run runOn(DemandThreads& pool) {
  return [executor = pool.get_executor()](std::function<void()> task) {
    asio::post(executor, std::move(task));
  };
}

void complain(std::string_view message) {
  std::fprintf(stderr, "vantorel-sensors: %.*s\n", static_cast<int>(message.size()),
               message.data());
}

}  // namespace

int runAgent() {
  return runAgent({});
}

int runAgent(AgentRunOptions options) {
  // A client that leaves while its reply is written must not end the agent.
  std::signal(SIGPIPE, SIG_IGN);

  // One descriptor per client: take all the system allows, and wait for descriptors
  // rather than fail checks for want of them.
  std::string limitProblem;
  const std::size_t descriptorLimit = linux_backend::raiseDescriptorLimit(limitProblem);
  if (!limitProblem.empty()) {
    complain(limitProblem);
  }
  if (!options.settings.descriptors) {
    options.settings.descriptors =
        std::make_shared<DescriptorBudget>(descriptorLimit, linux_backend::countOpenDescriptors);
  }

  std::vector<std::string_view> names;
  names.reserve(endpoints.size());
  for (const auto& endpoint : endpoints) {
    names.push_back(endpoint.serviceName);
  }
  auto opened = linux_backend::openServiceSockets(names, linux_backend::takeActivatedSockets(),
                                                  linux_backend::runtimeDirectory());
  if (opened.error) {
    complain(*opened.error);
    return 1;
  }

  if (!options.settings.activationLock) {
    // Where the profiler is missing, as on Linux, every look-up answers "not known".
    options.settings.activationLock = std::make_shared<ProfilerActivationLock>();
  }

  // Each connection is served by one loop for its life: a cheap call is read, answered
  // and written on one thread. Sensor reads run on a thread of their own, so that a
  // read holds up no connection; requests that wait behind a read share the next one.
  // That thread, and those of the slow work below, run only while there is such work.
  EventLoops loops(loopCount());
  DemandThreads readerThread(1);
  std::optional<DemandThreads> blockingThreads;
  AgentExecutors executors{.io = loops.executor(0),
                           .connections = loops.executors(),
                           .reader = readerThread.get_executor(),
                           .blocking = {}};
  if (options.settings.activationLock) {
    blockingThreads.emplace(activationLockThreads);
    executors.blocking = blockingThreads->get_executor();
  }

  AgentSettings settings = std::move(options.settings);
  settings.releaseVersion = bundle::mainBundle().infoString("CFBundleShortVersionString");
  DemandThreads checkPool(checkThreads);
  DemandThreads hashPool(hashThreads);
  // Known clients are decided here, never behind a stranger's check.
  DemandThreads probePool(1);
  if (!settings.admission) {
    // Clients are admitted by their code identity against each listener's requirement.
    auto folders = identity::linux_backend::programTrustFolders();
    if (!options.trustFolders.empty()) {
      folders.clear();
      for (const auto& folder : options.trustFolders) {
        folders.push_back({folder, std::nullopt});
      }
    }
    auto admission = identity::CodeIdentityAdmission::withAnchorsIn(
        folders, complain, runOn(checkPool), runOn(hashPool), runOn(probePool));
    for (const auto& endpoint : endpoints) {
      admission->addListener(endpoint.serviceName,
                             codeSigningRequirement(endpoint.allowedIdentifiers));
    }
    settings.admission = std::move(admission);
  }
  auto reader =
      options.makeReader ? options.makeReader() : std::make_unique<sensors::SensorReader>();

  const auto agent =
      std::make_shared<SensorsAgent>(executors, std::move(reader), std::move(settings));
  for (std::size_t i = 0; i < endpoints.size(); ++i) {
    agent->addListener(endpoints[i].serviceName, endpoints[i].allowedIdentifiers,
                       endpoints[i].readsActivationLock, opened.sockets[i].fd);
  }
  agent->resumeListeners();
  agent->scheduleIdleCheck();

  // The first loop runs on the main thread; the idle check ends the process.
  loops.run([](const std::exception& error) {
    complain(std::string("error while serving: ") + error.what());
  });
  complain("the event loop stopped unexpectedly");
  return 1;
}

}  // namespace vantorel::agent
