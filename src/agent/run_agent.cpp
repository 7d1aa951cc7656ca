#include "agent/run_agent.hpp"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>
#include <csignal>
#include <cstdio>
#include <exception>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "agent/activation_lock_profiler.hpp"
#include "agent/code_signing_requirement.hpp"
#include "agent/identity/code_identity_admission.hpp"
#include "agent/identity/linux/trust_folder.hpp"
#include "agent/linux/descriptor_limit.hpp"
#include "agent/linux/service_sockets.hpp"
#include "agent/service_endpoints.hpp"
#include "bundle/bundle.hpp"

namespace vantorel::agent {
namespace {

// Threads running the event loop.
constexpr std::size_t ioThreadCount = 2;

// Concurrent Activation Lock look-ups; each may hold a thread for many seconds.
constexpr std::size_t activationLockThreads = 2;

// Threads for the cheap part of checking clients (signature, chain, requirement), and
// for hashing executables, which may take a second for a large one.
constexpr std::size_t checkThreads = 2;
constexpr std::size_t hashThreads = 2;

identity::CodeIdentityAdmission::Run runOn(asio::thread_pool& pool) {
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

  // Two threads serve the sockets; a sensor read occupies at most one of them at a time
  // (reads take turns on the reader's strand), so the other always serves the rest. A
  // read runs on the thread that took its request: no hand-over on the way.
  asio::io_context io(static_cast<int>(ioThreadCount));
  auto work = asio::make_work_guard(io);
  std::optional<asio::thread_pool> blockingThreads;
  AgentExecutors executors{
      .io = io.get_executor(), .reader = asio::make_strand(io), .blocking = {}};
  if (options.settings.activationLock) {
    blockingThreads.emplace(activationLockThreads);
    executors.blocking = blockingThreads->get_executor();
  }

  AgentSettings settings = std::move(options.settings);
  settings.releaseVersion = bundle::mainBundle().infoString("CFBundleShortVersionString");
  asio::thread_pool checkPool(checkThreads);
  asio::thread_pool hashPool(hashThreads);
  if (!settings.admission) {
    // Clients are admitted by their code identity against each listener's requirement.
    auto folders = options.trustFolders.empty() ? identity::linux_backend::programTrustFolders()
                                                : options.trustFolders;
    auto admission = identity::CodeIdentityAdmission::withAnchorsIn(
        folders, complain, runOn(checkPool), runOn(hashPool));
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

  std::vector<std::thread> ioThreads;
  for (std::size_t i = 0; i < ioThreadCount; ++i) {
    ioThreads.emplace_back([&io] {
      for (;;) {
        try {
          io.run();
          return;
        } catch (const std::exception& error) {
          // One connection's failure must not take the others down; keep serving.
          complain(std::string("error while serving: ") + error.what());
        }
      }
    });
  }
  // The main thread only parks; the idle check ends the process.
  for (auto& thread : ioThreads) {
    thread.join();
  }
  complain("the event loop stopped unexpectedly");
  return 1;
}

}  // namespace vantorel::agent
