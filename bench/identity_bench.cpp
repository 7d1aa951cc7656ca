// What identity checking adds to setting up a connection: a plain connect and accept,
// then the same with the admission check, first without the identity cache (hash of
// the executable and CMS verification on every connection) and then with it. The peer
// is this process, signed at start-up by a throw-away authority.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "agent/code_signing_requirement.hpp"
#include "agent/identity/client_gate.hpp"
#include "agent/identity/executable_signing.hpp"
#include "agent/linux/peer_process.hpp"
#include "agent/service_endpoints.hpp"

namespace {

namespace identity = vantorel::agent::identity;

std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A listening socket, an authority and a signed copy of this process, made once.
struct Setup {
  std::filesystem::path dir;
  std::filesystem::path socketPath;
  int listener = -1;
  std::shared_ptr<identity::CodeIdentityReader> reader;
  std::unique_ptr<identity::ClientGate> gate;
  std::uintmax_t executableSize = 0;

  Setup() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vantorel-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    dir = pattern;
    const std::string command = std::string("'") + VANTOREL_SOURCE_DIR +
                                "/scripts/make-test-ca' '" + (dir / "ca").string() +
                                "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) {
      throw std::runtime_error("scripts/make-test-ca failed");
    }
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    executableSize = std::filesystem::file_size(self);
    auto loaded = identity::loadSigningCredentials(readText(dir / "ca" / "leaf.pem"),
                                                   readText(dir / "ca" / "leaf.key"), "");
    if (!loaded.credentials) {
      throw std::runtime_error(loaded.error);
    }
    const std::string error =
        identity::signExecutable(self, "com.dostrevel.vantorel", "5KD2WX7TMR", *loaded.credentials);
    if (!error.empty()) {
      throw std::runtime_error(error);
    }
    auto anchors = std::make_shared<identity::TrustAnchors>();
    anchors->addPem(readText(dir / "ca" / "ca.pem"));
    reader = std::make_shared<identity::CodeIdentityReader>(std::move(anchors));
    gate = std::make_unique<identity::ClientGate>(
        vantorel::agent::codeSigningRequirement(vantorel::agent::appClientIdentifiers), reader,
        std::make_shared<vantorel::agent::linux_backend::ProcPeerInspector>());

    socketPath = dir / "sock";
    listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socketPath.c_str());
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 16) != 0) {
      throw std::runtime_error("cannot listen");
    }
  }

  ~Setup() {
    ::close(listener);
    std::error_code ignored;
    std::filesystem::remove(
        identity::signaturePathFor(std::filesystem::read_symlink("/proc/self/exe")), ignored);
    std::filesystem::remove_all(dir, ignored);
  }

  // One connection set up and torn down; `check` runs on the accepted end.
  template <typename Check>
  bool connectOnce(Check&& check) const {
    const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socketPath.c_str());
    if (::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ::close(client);
      return false;
    }
    const int server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    const bool admitted = check(server);
    ::close(server);
    ::close(client);
    return admitted;
  }
};

Setup& setup() {
  static Setup instance;
  return instance;
}

void BM_PlainAccept(benchmark::State& state) {
  const Setup& s = setup();
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.connectOnce([](int) { return true; }));
  }
}
BENCHMARK(BM_PlainAccept);

void BM_AcceptWithIdentityFirstConnection(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    s.reader->clearCache();
    if (!s.connectOnce([&s](int fd) { return s.gate->check(fd).admitted; })) {
      state.SkipWithError("the signed peer was refused");
      break;
    }
  }
  state.counters["executable_bytes"] = static_cast<double>(s.executableSize);
}
BENCHMARK(BM_AcceptWithIdentityFirstConnection)->Unit(benchmark::kMicrosecond);

void BM_AcceptWithIdentityCached(benchmark::State& state) {
  Setup& s = setup();
  s.connectOnce([&s](int fd) { return s.gate->check(fd).admitted; });
  for (auto _ : state) {
    if (!s.connectOnce([&s](int fd) { return s.gate->check(fd).admitted; })) {
      state.SkipWithError("the signed peer was refused");
      break;
    }
  }
}
BENCHMARK(BM_AcceptWithIdentityCached)->Unit(benchmark::kMicrosecond);

// The two halves of the cached check on their own: finding the peer's executable, and
// looking up its remembered identity.
void BM_PeerLookup(benchmark::State& state) {
  const Setup& s = setup();
  const vantorel::agent::linux_backend::ProcPeerInspector peers;
  s.connectOnce([&](int fd) {
    for (auto _ : state) {
      benchmark::DoNotOptimize(peers.inspect(fd));
    }
    return true;
  });
}
BENCHMARK(BM_PeerLookup)->Unit(benchmark::kMicrosecond);

void BM_CachedIdentityRead(benchmark::State& state) {
  Setup& s = setup();
  const auto self = std::filesystem::read_symlink("/proc/self/exe");
  const vantorel::platform::UniqueFd fd = identity::openForReading(self);
  s.reader->read(fd.get(), self);
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.reader->read(fd.get(), self));
  }
}
BENCHMARK(BM_CachedIdentityRead)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
