// What identity checking adds to setting up a connection: a plain connect and accept,
// then the same with the admission check, first without the identity cache (hash of
// the executable and CMS verification on every connection) and then with it. The peer
// is this process, signed at start-up by a throw-away authority.
//
// Then a bystander under attack: the test build of the agent trusting that authority,
// and this process (signed) connecting and calling Version while strangers connect
// without pause from a 1 GiB executable signed by an authority that is no anchor. The
// figures are the bystander's connect-and-call latency (median and p99) with 0 and 4
// such strangers; then beside 8 and 16 shells busy starting programs (the floor of the
// loops that follow), and during loops of padded copies of the signed program (8 and 16)
// and of a signature with 400 decoy certificates (8), each touching its files before
// every connection.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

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
#include "agent/linux/process_code.hpp"
#include "agent/service_endpoints.hpp"
#include "client/sensors_client.hpp"

#ifndef VANTOREL_AGENT_HARNESS
#define VANTOREL_AGENT_HARNESS ""
#endif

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
  std::vector<pid_t> spawned;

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
    for (const pid_t pid : spawned) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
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

pid_t spawn(const std::vector<std::string>& arguments,
            const std::vector<std::string>& environment) {
  std::vector<char*> argv;
  for (const auto& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& entry : environment) {
    envp.push_back(const_cast<char*>(entry.c_str()));
  }
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
    throw std::runtime_error("cannot start " + arguments[0]);
  }
  return pid;
}

// The agent, trusting the bench's authority, and the strangers' big executable.
struct Attack {
  std::filesystem::path runtime;
  std::filesystem::path socket;
  std::filesystem::path stranger;

  explicit Attack(Setup& s) {
    runtime = s.dir / "run";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    socket = runtime / std::string(vantorel::agent::appServiceName);
    const auto trust = s.dir / "trust";
    std::filesystem::create_directories(trust);
    std::filesystem::copy_file(s.dir / "ca" / "ca.pem", trust / "ca.pem");
    s.spawned.push_back(spawn(
        {VANTOREL_AGENT_HARNESS, "--trust", trust.string(), "--idle-limit", "3600"},
        {"XDG_RUNTIME_DIR=" + runtime.string(), "VANTOREL_SENSORS_SYSFS_ROOT=" + s.dir.string()}));
    const std::string command = std::string("'") + VANTOREL_SOURCE_DIR +
                                "/scripts/make-test-ca' '" + (s.dir / "stranger").string() +
                                "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) {
      throw std::runtime_error("scripts/make-test-ca failed");
    }
    stranger = s.dir / "stranger-client";
    std::filesystem::copy_file(std::filesystem::read_symlink("/proc/self/exe"), stranger);
    auto loaded = identity::loadSigningCredentials(readText(s.dir / "stranger" / "leaf.pem"),
                                                   readText(s.dir / "stranger" / "leaf.key"), "");
    if (!loaded.credentials || !identity::signExecutable(stranger, "com.dostrevel.vantorel",
                                                         "5KD2WX7TMR", *loaded.credentials)
                                    .empty()) {
      throw std::runtime_error("cannot sign the stranger");
    }
    std::filesystem::resize_file(stranger, std::uintmax_t{1} << 30);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(socket) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
};

Attack& attack() {
  static Attack instance(setup());
  return instance;
}

// A stranger's loop: touch `touched` (so that every check meets new files), connect,
// call, read until the agent hangs up; again.
[[noreturn]] void strangerLoop(const char* socketPath, const std::vector<const char*>& touched) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath, sizeof address.sun_path - 1);
  const std::string call =
      std::string(R"({"method":"com.dostrevel.vantorel.sensors.Version"})") + std::string(1, '\0');
  for (;;) {
    for (const char* path : touched) {
      ::utimensat(AT_FDCWD, path, nullptr, 0);
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      ::send(fd, call.data(), call.size(), MSG_NOSIGNAL);
      char buffer[512];
      while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
      }
    }
    ::close(fd);
  }
}

// Copies of the signed bench padded with a hole to 1 GiB, beside copies of its
// signature; and copies beside a signature carrying 400 decoy certificates.
struct Strangers {
  std::vector<std::filesystem::path> padded;
  std::vector<std::filesystem::path> decoys;

  explicit Strangers(Setup& s) {
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    for (int i = 0; i < 16; ++i) {
      const auto copy = s.dir / ("padded-" + std::to_string(i));
      std::filesystem::copy_file(self, copy);
      std::filesystem::copy_file(identity::signaturePathFor(self),
                                 identity::signaturePathFor(copy));
      std::filesystem::resize_file(copy, std::uintmax_t{1} << 30);
      padded.push_back(copy);
    }
    const auto first = s.dir / "decoy-0";
    std::filesystem::copy_file(self, first);
    const std::string command = std::string("'") + VANTOREL_SOURCE_DIR +
                                "/tests/agent/make-decoy-signature' '" + (s.dir / "ca").string() +
                                "' '" + first.string() + "' 400";
    if (std::system(command.c_str()) != 0) {
      throw std::runtime_error("tests/agent/make-decoy-signature failed");
    }
    decoys.push_back(first);
    for (int i = 1; i < 8; ++i) {
      const auto copy = s.dir / ("decoy-" + std::to_string(i));
      std::filesystem::copy_file(self, copy);
      std::filesystem::copy_file(identity::signaturePathFor(first),
                                 identity::signaturePathFor(copy));
      decoys.push_back(copy);
    }
  }
};

Strangers& strangers() {
  static Strangers instance(setup());
  return instance;
}

// The bystander's connect-and-call latency while `programs` run stranger loops, each
// touching its own files before every connection when `touch` is set.
// With `touch` unset and no programs but `busyLoops`, shells that start a program
// without pause and never connect: the floor of a machine that busy, in the same run.
void measureBystander(benchmark::State& state, const std::vector<std::filesystem::path>& programs,
                      bool touch, int busyLoops = 0) {
  if (std::string(VANTOREL_AGENT_HARNESS).empty()) {
    state.SkipWithError("built without the tests: no test build of the agent");
    return;
  }
  Attack& a = attack();
  std::vector<pid_t> loops;
  for (const auto& program : programs) {
    std::vector<std::string> arguments{program.string(), "--stranger", a.socket.string()};
    if (touch) {
      arguments.push_back(program.string());
      arguments.push_back(identity::signaturePathFor(program).string());
    }
    loops.push_back(spawn(arguments, {}));
  }
  for (int i = 0; i < busyLoops; ++i) {
    loops.push_back(spawn({"/bin/sh", "-c", "while :; do /bin/true; done"}, {}));
  }
  // Let the strangers get going.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::vector<double> micros;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto connected = vantorel::client::SensorsClient::connectTo(a.socket);
    const bool ok = connected && std::move(connected).value().version().ok();
    micros.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
    if (!ok) {
      state.SkipWithError("the bystander was not served");
      break;
    }
  }
  for (const pid_t pid : loops) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  if (!micros.empty()) {
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  }
}

void BM_BystanderVersionDuringBigFileFlood(benchmark::State& state) {
  if (std::string(VANTOREL_AGENT_HARNESS).empty()) {
    state.SkipWithError("built without the tests: no test build of the agent");
    return;
  }
  const std::vector<std::filesystem::path> programs(static_cast<std::size_t>(state.range(0)),
                                                    attack().stranger);
  measureBystander(state, programs, false);
}
BENCHMARK(BM_BystanderVersionDuringBigFileFlood)
    ->Arg(0)
    ->Arg(4)
    ->ArgName("strangers")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// The floor for the loops below: as many shells starting programs, none connecting.
void BM_BystanderVersionBesideBusyLoops(benchmark::State& state) {
  measureBystander(state, {}, false, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_BystanderVersionBesideBusyLoops)
    ->Arg(8)
    ->Arg(16)
    ->ArgName("loops")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// Loops of padded copies of the signed program, touched before every connection.
void BM_BystanderVersionDuringPaddedCopies(benchmark::State& state) {
  const auto& all = strangers().padded;
  measureBystander(state, {all.begin(), all.begin() + state.range(0)}, true);
}
BENCHMARK(BM_BystanderVersionDuringPaddedCopies)
    ->Arg(8)
    ->Arg(16)
    ->ArgName("loops")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// Loops of a signature with 400 decoy certificates, touched before every connection.
void BM_BystanderVersionDuringDecoySignatures(benchmark::State& state) {
  const auto& all = strangers().decoys;
  measureBystander(state, {all.begin(), all.begin() + state.range(0)}, true);
}
BENCHMARK(BM_BystanderVersionDuringDecoySignatures)
    ->Arg(8)
    ->ArgName("loops")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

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

// The two halves of the cached check on their own: finding the peer's executable (with
// its namespaces, tracer and memory map), and looking up its remembered identity.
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

// The share of the peer lookup that makes sure the process runs only signed code: its
// tracer, and every executable mapping of its memory map looked up, for this process.
void BM_ProcessCodeCheck(benchmark::State& state) {
  const vantorel::platform::UniqueFd folder(::open("/proc/self", O_RDONLY | O_DIRECTORY));
  struct stat executable {};
  ::stat("/proc/self/exe", &executable);
  for (auto _ : state) {
    if (vantorel::agent::linux_backend::unsignedCodeIn(folder.get(), executable)) {
      state.SkipWithError("this process maps code nobody signed");
      break;
    }
  }
}
BENCHMARK(BM_ProcessCodeCheck)->Unit(benchmark::kMicrosecond);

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

int main(int argc, char** argv) {
  // The same program is the strangers of the attack benchmark.
  if (argc >= 3 && std::string(argv[1]) == "--stranger") {
    strangerLoop(argv[2], std::vector<const char*>(argv + 3, argv + argc));
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
