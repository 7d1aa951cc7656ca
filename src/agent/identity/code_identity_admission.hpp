#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "agent/identity/client_gate.hpp"
#include "agent/identity/linux/trust_folder.hpp"
#include "agent/identity/refusal_log.hpp"
#include "agent/peer_admission.hpp"

namespace vantorel::agent::identity {

// Distinct executables being hashed or waiting for it, at most; a client that would
// need one more is turned away untold (not refused) and may come back. Clients of an
// executable already being hashed wait for that hash instead. Keeps strangers with
// big files from making the agent hash without end while others wait.
inline constexpr std::size_t maxHashesWaiting = 8;

// Checks of clients the cache does not know, per listener: at most this many verify
// signatures at once, and at most maxFreshChecksWaiting more wait for a turn (each
// holding two descriptors: the executable and a pidfd); a client beyond that is turned
// away untold. Known clients never count against either.
inline constexpr std::size_t maxFreshChecks = 16;
inline constexpr std::size_t maxFreshChecksWaiting = 16;

// The agent's admission check: each listener's requirement text, parsed once, is
// enforced against the code identity of every peer before a byte of its connection is
// read; later chunks are served only from the process admitted. The checks run off
// the connection loop in three stages, each on its own threads so that none waits
// behind a costlier one: on `runProbe` the peer and the cache (system calls only; a
// known client is decided here), on `runCheck` the signature, chain and requirement of
// an unknown one (bounded, see maxFreshChecks), on `runHash` hashing an executable.
// Refusals go to a rate-limited log line; a shortage of descriptors or memory is logged
// apart and is no refusal.
class CodeIdentityAdmission final : public PeerAdmission,
                                    public std::enable_shared_from_this<CodeIdentityAdmission> {
 public:
  using Complain = std::function<void(std::string_view)>;
  // Runs a task, now or later, on some thread.
  using Run = std::function<void(std::function<void()>)>;

  // `complain` receives whole lines for the agent's stderr. Without runners, tasks run
  // at once on the calling thread. Always held by a shared_ptr: checks in flight keep
  // it alive.
  CodeIdentityAdmission(std::shared_ptr<CodeIdentityReader> reader,
                        std::shared_ptr<const PeerInspector> peers, Complain complain,
                        Run runCheck = {}, Run runHash = {}, Run runProbe = {});

  // With the anchors in `trustFolders` and the kernel's view of peers; says on
  // `complain`, once, which anchor files could not be used or were not trusted for
  // their ownership, and when there is no anchor at all (then every client is
  // refused).
  static std::shared_ptr<CodeIdentityAdmission> withAnchorsIn(
      const std::vector<linux_backend::TrustFolder>& trustFolders, Complain complain, Run runCheck,
      Run runHash, Run runProbe = {});

  // Parses a listener's requirement ahead of its first connection; a text that does
  // not parse is reported on `complain` now and makes that listener refuse everyone.
  // Returns whether the text parsed.
  bool addListener(std::string_view serviceName, std::string_view requirementText);

  void admit(int connectionFd, const ListenerPolicy& listener, Decided decided) override;

 private:
  const ClientGate& gateFor(const std::string& requirement);
  // Takes a probed check on: decides it when the probe did, and otherwise verifies its
  // signature on `runCheck` within the listener's bound.
  void proceed(const ClientGate& gate, ClientGate::Pending pending, const std::string& serviceName,
               std::function<void(Admission)> decided);
  // Runs the next check waiting for a turn on `serviceName`, or frees its turn.
  void nextFreshCheck(const std::string& serviceName);
  // Finishes a check that got past its cheap steps, hashing on `runHash`.
  void finish(const ClientGate& gate, ClientGate::Pending pending, const std::string& serviceName,
              std::function<void(Admission)> decided);
  void report(const std::string& serviceName, const Admission& admission);

  std::shared_ptr<CodeIdentityReader> reader_;
  std::shared_ptr<const PeerInspector> peers_;
  Complain complain_;
  Run runCheck_;
  Run runHash_;
  Run runProbe_;
  RefusalLog refusals_;
  RefusalLog shortages_;
  struct HashWaiter {
    ClientGate::Pending pending;
    std::function<void(Admission)> decided;
  };
  // Hands every check waiting under `key` in `waiting` to `handle`, also those that
  // come meanwhile, then forgets the key.
  void drain(std::map<SignatureLookup::Key, std::vector<HashWaiter>>& waiting,
             const SignatureLookup::Key& key, const std::function<void(HashWaiter&)>& handle);
  // Checks waiting for the hash of their executable, by its key; guarded by mutex_.
  std::map<SignatureLookup::Key, std::vector<HashWaiter>> hashing_;
  // Checks verifying signatures, and those waiting for a turn, per listener; guarded
  // by mutex_.
  struct FreshChecks {
    std::size_t running = 0;
    std::deque<std::function<void()>> waiting;
  };
  std::map<std::string, FreshChecks, std::less<>> fresh_;
  // Checks waiting for the verification of a signature already under way, by the key of
  // its files; guarded by mutex_.
  std::map<SignatureLookup::Key, std::vector<HashWaiter>> verifying_;
  std::mutex mutex_;
  // By requirement text; gates are never removed, so references stay valid.
  std::map<std::string, std::unique_ptr<ClientGate>, std::less<>> gates_;
};

}  // namespace vantorel::agent::identity
