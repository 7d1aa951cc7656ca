/*
 * Takes each connection through a probe, a signature check and a hash, each on a runner of its
 * own, and answers through a callback. admit() starts the probe, proceed() limits the signature
 * checks per service, and finish() limits the executables waiting for a hash. In both of these a
 * check whose lookup key is already being worked on joins that work and is handled in drain().
 * mutex_ guards gates_, hashing_, verifying_ and fresh_. The object must be owned by a shared_ptr,
 * because queued tasks keep it alive through shared_from_this().
 */
#include "agent/identity/code_identity_admission.hpp"

#include <utility>
#include <vector>

#include "agent/linux/peer_process.hpp"

namespace vantorel::agent::identity {
namespace {

// Stands in for a runner that was not given: the stage runs on the calling thread, so the callback
// may be called before admit() returns.
void runHere(const std::function<void()>& task) {
  task();
}

// The process admitted on one connection; only its chunks are served.
class AdmittedSender final : public SenderGuard {
 public:
  // Shares ownership of the inspector and keeps its own copy of the process, so the guard does not
  // depend on the admission object staying alive.
  AdmittedSender(std::shared_ptr<const PeerInspector> peers, AdmittedProcess process)
      : peers_(std::move(peers)), process_(std::move(process)) {}

  bool admits(const SenderCredentials& sender) override {
    return peers_->runsAdmitted(sender, process_);
  }

 private:
  std::shared_ptr<const PeerInspector> peers_;
  AdmittedProcess process_;
};

}  // namespace

// Empty runners are replaced here, so the other methods call them without testing. Both logs reach
// complain_ through `this`, which ties them to this object's address.
CodeIdentityAdmission::CodeIdentityAdmission(std::shared_ptr<CodeIdentityReader> reader,
                                             std::shared_ptr<const PeerInspector> peers,
                                             Complain complain, Run runCheck, Run runHash,
                                             Run runProbe)
    : reader_(std::move(reader)),
      peers_(std::move(peers)),
      complain_(std::move(complain)),
      runCheck_(runCheck ? std::move(runCheck) : Run(runHere)),
      runHash_(runHash ? std::move(runHash) : Run(runHere)),
      runProbe_(runProbe ? std::move(runProbe) : Run(runHere)),
      refusals_([this](std::string_view line) { complain_(line); }),
      shortages_([this](std::string_view line) { complain_(line); }, RefusalLog::defaultInterval,
                 &RefusalLog::Clock::now, "could not check a client: ") {}

std::shared_ptr<CodeIdentityAdmission> CodeIdentityAdmission::withAnchorsIn(
    const std::vector<linux_backend::TrustFolder>& trustFolders, Complain complain, Run runCheck,
    Run runHash, Run runProbe) {
  auto anchors = std::make_shared<TrustAnchors>();
  std::string searched;
  for (const auto& folder : trustFolders) {
    anchors->loadFolder(folder.path, folder.ownership);
    searched += (searched.empty() ? "" : " and ") + folder.path.string();
  }
  // Problems are reported before `complain` and `anchors` are moved into the new object. Having no
  // anchors is reported too but does not stop construction.
  for (const auto& problem : anchors->problems()) {
    complain("trust anchors: " + problem);
  }
  if (anchors->size() == 0) {
    complain("no trust anchors in " + (searched.empty() ? std::string("any folder") : searched) +
             ": every client will be refused");
  }
  return std::make_shared<CodeIdentityAdmission>(
      std::make_shared<CodeIdentityReader>(std::move(anchors)),
      std::make_shared<agent::linux_backend::ProcPeerInspector>(), std::move(complain),
      std::move(runCheck), std::move(runHash), std::move(runProbe));
}

// Builds the gate ahead of the first connection so that a bad requirement shows up early. The gate
// stays in the map even when this returns false, and it refuses every client.
bool CodeIdentityAdmission::addListener(std::string_view serviceName,
                                        std::string_view requirementText) {
  const ClientGate& gate = gateFor(std::string(requirementText));
  if (!gate.requirement().valid()) {
    complain_(std::string(serviceName) + ": the client requirement does not parse (" +
              gate.requirement().error() + "); every client will be refused");
    return false;
  }
  return true;
}

// Listeners with the same requirement text share one gate. The reference outlives the lock because
// the gate is held by unique_ptr and its entry is never erased; tasks that capture it also hold
// `self`, which keeps the map alive.
const ClientGate& CodeIdentityAdmission::gateFor(const std::string& requirement) {
  const std::lock_guard lock(mutex_);
  auto found = gates_.find(requirement);
  if (found == gates_.end()) {
    found = gates_.emplace(requirement, std::make_unique<ClientGate>(requirement, reader_, peers_))
                .first;
  }
  return *found->second;
}

void CodeIdentityAdmission::report(const std::string& serviceName, const Admission& admission) {
  if (admission.admitted) {
    return;
  }
  if (admission.resourceShortage) {
    shortages_.refused(serviceName + ": " + admission.refusal);
  } else {
    refusals_.refused(serviceName + ": " + admission.refusal);
  }
}

void CodeIdentityAdmission::finish(const ClientGate& gate, ClientGate::Pending pending,
                                   const std::string& serviceName,
                                   std::function<void(Admission)> decided) {
  // Neither case needs a hash, so these checks bypass the queue and its limit.
  if (pending.decided || pending.lookup.executableConfirmed) {
    Admission admission = gate.finish(std::move(pending));
    report(serviceName, admission);
    decided(std::move(admission));
    return;
  }
  // Copied out first, since `pending` is moved into the map below.
  const SignatureLookup::Key key = *pending.lookup.key();
  {
    const std::lock_guard lock(mutex_);
    if (const auto waiting = hashing_.find(key); waiting != hashing_.end()) {
      // The same file is being hashed: its result will answer this check too.
      waiting->second.push_back({std::move(pending), std::move(decided)});
      return;
    }
    // This counts distinct keys, not checks: one that joins an existing entry has returned above
    // and is not limited here.
    if (hashing_.size() >= maxHashesWaiting) {
      Admission busy;
      busy.refusal = "too many executables waiting to be hashed";
      busy.resourceShortage = true;
      report(serviceName, busy);
      decided(std::move(busy));
      return;
    }
    // The entry is both the queue and the sign that a hash is under way. It is made under the same
    // lock as the search above, so only one task is started per key.
    hashing_[key].push_back({std::move(pending), std::move(decided)});
  }
  runHash_([self = shared_from_this(), &gate, key, serviceName] {
    // The first check hashes; the others then find the result remembered.
    self->drain(self->hashing_, key, [&](HashWaiter& waiter) {
      Admission admission = gate.finish(std::move(waiter.pending));
      self->report(serviceName, admission);
      waiter.decided(std::move(admission));
    });
  });
}

// Handles the checks queued under `key` until none are left, then removes the entry. The entry
// must exist on the call. `handle` runs without the lock, so more checks may join meanwhile: if
// one is queued and two join while it is handled, the passes take one, then two, and the third
// finds nothing and ends.
void CodeIdentityAdmission::drain(std::map<SignatureLookup::Key, std::vector<HashWaiter>>& waiting,
                                  const SignatureLookup::Key& key,
                                  const std::function<void(HashWaiter&)>& handle) {
  for (;;) {
    std::vector<HashWaiter> waiters;
    {
      const std::lock_guard lock(mutex_);
      auto found = waiting.find(key);
      if (found->second.empty()) {
        // Erased under the same lock that found it empty, so a newcomer either was seen here or
        // finds no entry and starts work of its own.
        waiting.erase(found);
        return;
      }
      // Takes the checks but leaves the entry in place, so that others still join instead of
      // starting a second task.
      waiters = std::exchange(found->second, {});
    }
    for (auto& waiter : waiters) {
      handle(waiter);
    }
  }
}

void CodeIdentityAdmission::proceed(const ClientGate& gate, ClientGate::Pending pending,
                                    const std::string& serviceName,
                                    std::function<void(Admission)> decided) {
  if (!ClientGate::awaitsVerification(pending)) {
    finish(gate, std::move(pending), serviceName, std::move(decided));
    return;
  }
  const SignatureLookup::Key key = *pending.lookup.key();
  // std::function needs a copyable callable, and `check` is copied into the waiting queue. Sharing
  // these two also lets the branches below use them when the task never runs.
  auto shared = std::make_shared<ClientGate::Pending>(std::move(pending));
  auto answer = std::make_shared<std::function<void(Admission)>>(std::move(decided));
  std::function<void()> check = [self = shared_from_this(), &gate, shared, serviceName, answer,
                                 key] {
    gate.verify(*shared);
    // The turn is over once the signature is judged; hashing has bounds of its own.
    self->nextFreshCheck(serviceName);
    self->finish(gate, std::move(*shared), serviceName, std::move(*answer));
    self->drain(self->verifying_, key, [&](HashWaiter& follower) {
      // Answered from the cache now.
      gate.verify(follower.pending);
      self->finish(gate, std::move(follower.pending), serviceName, std::move(follower.decided));
    });
  };
  bool runNow = false;
  {
    const std::lock_guard lock(mutex_);
    if (const auto leader = verifying_.find(key); leader != verifying_.end()) {
      // The same files are being verified: that answers this check too, at no cost.
      leader->second.push_back({std::move(*shared), std::move(*answer)});
      return;
    }
    // The limits are kept per service, so a crowd of unknown clients at one service does not use
    // up the turns of another.
    FreshChecks& checks = fresh_[serviceName];
    if (checks.running < maxFreshChecks) {
      // The turn is taken under the lock, before the task starts, and is given up or passed on in
      // nextFreshCheck().
      ++checks.running;
      runNow = true;
    } else if (checks.waiting.size() < maxFreshChecksWaiting) {
      checks.waiting.push_back(check);
    } else {
      // An empty `check` marks that there was no room; the answer is given below, after the lock
      // is released.
      check = nullptr;
    }
    if (check) {
      // Creates an empty entry, as the leading check itself is carried by the task. A check still
      // waiting for its turn gets one too, so others can join it. A rejected check must not,
      // because no task would ever drain its entry.
      verifying_[key];
    }
  }
  if (!check) {
    Admission busy;
    busy.refusal = "too many unknown clients waiting to be checked";
    busy.resourceShortage = true;
    report(serviceName, busy);
    (*answer)(std::move(busy));
    return;
  }
  // A check that was queued instead is started later by nextFreshCheck(). The runner is called
  // without the lock, since the task takes mutex_ itself and may run right here.
  if (runNow) {
    runCheck_(std::move(check));
  }
}

// Passes the finished check's turn to the longest waiting one of the same service. The running
// count changes only when nobody waits: with 4 running and 1 waiting it stays at 4, and the next
// check to finish lowers it to 3.
void CodeIdentityAdmission::nextFreshCheck(const std::string& serviceName) {
  std::function<void()> next;
  {
    const std::lock_guard lock(mutex_);
    FreshChecks& checks = fresh_[serviceName];
    if (checks.waiting.empty()) {
      --checks.running;
      return;
    }
    next = std::move(checks.waiting.front());
    checks.waiting.pop_front();
  }
  runCheck_(std::move(next));
}

// The listener's policy is copied into the task, but the descriptor is only a number: the caller
// has to keep the connection open until the probe has run.
void CodeIdentityAdmission::admit(int connectionFd, const ListenerPolicy& listener,
                                  Decided decided) {
  auto self = shared_from_this();
  runProbe_([self, connectionFd, listener, decided = std::move(decided)]() mutable {
    const ClientGate& gate = self->gateFor(listener.requirement);
    self->proceed(gate, gate.probe(connectionFd), listener.serviceName,
                  [self, decided = std::move(decided)](Admission admission) {
                    // A shortage is told apart from a refusal here, so that the client gets an
                    // answer that is no verdict on it.
                    if (admission.admitted && admission.process) {
                      auto guard =
                          std::make_shared<AdmittedSender>(self->peers_, *admission.process);
                      decided(AdmissionVerdict::admit(std::move(guard)));
                    } else if (admission.resourceShortage) {
                      decided(AdmissionVerdict::unavailable());
                    } else {
                      decided(AdmissionVerdict::refuse(admission.reason));
                    }
                  });
  });
}

}  // namespace vantorel::agent::identity
