#include "app/linux/systemd_login_items.hpp"

#include <system_error>
#include <utility>

#include "app/linux/gdbus_call.hpp"
#include "app/linux/user_manager_connection.hpp"

namespace vantorel::app::linux_backend {

namespace {

constexpr const char* noSuchUnit = "org.freedesktop.systemd1.NoSuchUnit";
constexpr const char* fileNotFound = "org.freedesktop.DBus.Error.FileNotFound";

// Resolves links where the folder exists (/lib -> /usr/lib on merged-/usr systems), so
// that a folder named two ways is recognised.
std::filesystem::path resolved(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::path real = std::filesystem::weakly_canonical(folder, error);
  return error ? folder : real;
}

// Whether the manager reads `folder` itself; a manager that does not tell its search
// folders (an older or a stand-in one) counts as not reading it.
bool managerReadsFolder(const std::filesystem::path& folder,
                        const std::optional<std::vector<std::filesystem::path>>& searchPath) {
  if (!searchPath) {
    return false;
  }
  std::vector<std::filesystem::path> candidates = *searchPath;
  for (const auto& searched : *searchPath) {
    candidates.push_back(resolved(searched));
  }
  return isOnUnitSearchPath(folder, candidates) || isOnUnitSearchPath(resolved(folder), candidates);
}

std::optional<std::vector<std::filesystem::path>> unitPathFrom(const CallOutcome& outcome) {
  if (!outcome.reply || !g_variant_is_of_type(outcome.reply.get(), G_VARIANT_TYPE("(v)"))) {
    return std::nullopt;
  }
  GVariant* boxed = nullptr;
  g_variant_get(outcome.reply.get(), "(v)", &boxed);
  const VariantPtr value(boxed);
  if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING_ARRAY)) {
    return std::nullopt;
  }
  std::vector<std::filesystem::path> folders;
  gsize count = 0;
  const gchar** strings = g_variant_get_strv(value.get(), &count);
  for (gsize index = 0; index < count; ++index) {
    folders.emplace_back(strings[index]);
  }
  g_free(static_cast<gpointer>(strings));
  return folders;
}

GVariant* unitList(const std::vector<std::string>& units) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_STRING_ARRAY);
  for (const std::string& unit : units) {
    g_variant_builder_add(&builder, "s", unit.c_str());
  }
  return g_variant_builder_end(&builder);
}

}  // namespace

struct SystemdLoginItems::Step {
  const char* member;
  // Made when the call goes out: a GVariant is used once.
  std::function<GVariant*()> parameters;
  // A unit the manager has not loaded is already where the step would bring it.
  bool unknownUnitIsDone = false;
};

SystemdLoginItems::SystemdLoginItems(std::vector<std::filesystem::path> unitFolders,
                                     AgentUnits units)
    : unitFolders_(std::move(unitFolders)),
      units_(std::move(units)),
      context_(g_main_context_ref_thread_default()),
      connection_(std::make_unique<UserManagerConnection>()) {}

SystemdLoginItems::SystemdLoginItems(const std::filesystem::path& unitFolder, AgentUnits units)
    : SystemdLoginItems(std::vector<std::filesystem::path>{unitFolder}, std::move(units)) {}

SystemdLoginItems::~SystemdLoginItems() {
  // Calls still out are cancelled; their completions find the connection gone.
  connection_.reset();
  g_main_context_unref(context_);
}

std::filesystem::path SystemdLoginItems::unitFolder() const {
  for (const auto& folder : unitFolders_) {
    std::error_code error;
    if (std::filesystem::is_regular_file(folder / units_.socket, error) &&
        std::filesystem::is_regular_file(folder / units_.service, error)) {
      return folder;
    }
  }
  return unitFolders_.empty() ? std::filesystem::path() : unitFolders_.back();
}

void SystemdLoginItems::status(StatusAnswer answer) {
  // Waiting behind other requests, a status request that is not yet under way answers
  // a later asker too: it is carried out after everything before it anyway.
  const bool backIsWaiting = !requests_.empty() && (!running_ || requests_.size() > 1);
  if (backIsWaiting && requests_.back().kind == Request::Kind::status) {
    requests_.back().statusAnswers.push_back(std::move(answer));
    return;
  }
  Request request{.kind = Request::Kind::status, .statusAnswers = {}, .changeAnswer = {}};
  request.statusAnswers.push_back(std::move(answer));
  enqueue(std::move(request));
}

void SystemdLoginItems::registerAgent(ChangeAnswer answer) {
  enqueue(
      {.kind = Request::Kind::registering, .statusAnswers = {}, .changeAnswer = std::move(answer)});
}

void SystemdLoginItems::unregisterAgent(ChangeAnswer answer) {
  enqueue({.kind = Request::Kind::unregistering,
           .statusAnswers = {},
           .changeAnswer = std::move(answer)});
}

void SystemdLoginItems::enqueue(Request request) {
  requests_.push_back(std::move(request));
  if (!running_) {
    // Started from the main context, so that no answer is given inside the request.
    postIdle(context_, connection_->lifetime(), [this] { runNext(); });
  }
}

void SystemdLoginItems::runNext() {
  if (running_ || requests_.empty()) {
    return;
  }
  running_ = true;
  Request& request = requests_.front();
  if (request.kind == Request::Kind::status) {
    readStatus(0, [this](LoginItemStatus status) {
      finish([status](Request& done) {
        for (StatusAnswer& answer : done.statusAnswers) {
          answer(status);
        }
      });
    });
    return;
  }
  changeRegistration(request.kind == Request::Kind::registering,
                     [this](std::optional<std::string> error) {
                       finish([&error](Request& done) { done.changeAnswer(std::move(error)); });
                     });
}

void SystemdLoginItems::finish(const std::function<void(Request&)>& answer) {
  Request done = std::move(requests_.front());
  requests_.pop_front();
  running_ = false;
  // The answer may make new requests, and may destroy this service: nothing of it is
  // touched afterwards unless it still lives.
  const std::weak_ptr<void> alive = connection_->lifetime();
  answer(done);
  if (!alive.expired()) {
    runNext();
  }
}

void SystemdLoginItems::readStatus(int attempt, std::function<void(LoginItemStatus)> done) {
  connection_->refresh([this, attempt, done = std::move(done)](GDBusConnection* bus) mutable {
    if (bus == nullptr || !connection_->managerPresent()) {
      known_.reset();
      done(LoginItemStatus::notFound);
      return;
    }
    if (!connection_->takeChanged() && known_) {
      done(*known_);
      return;
    }
    callMethod(bus,
               {.destination = managerService,
                .path = managerPath,
                .interface = managerInterface,
                .member = "GetUnitFileState",
                .parameters = g_variant_new("(s)", units_.socket.c_str()),
                // A status poll must not ask the bus to start a manager every few
                // seconds where none runs.
                .mayStartService = false},
               connection_->cancellable(), connection_->lifetime(),
               [this, attempt, done = std::move(done)](CallOutcome outcome) mutable {
                 // A connection found lost by the call itself is opened again once.
                 if (outcome.connectionLost && attempt == 0) {
                   connection_->drop();
                   readStatus(attempt + 1, std::move(done));
                   return;
                 }
                 if (outcome.error) {
                   // Only the manager's "no such unit" holds until the unit files
                   // change; any other failure is asked about again next time.
                   if (outcome.errorName == noSuchUnit || outcome.errorName == fileNotFound) {
                     known_ = LoginItemStatus::notFound;
                   } else {
                     known_.reset();
                     connection_->markChanged();
                   }
                   done(LoginItemStatus::notFound);
                   return;
                 }
                 if (!g_variant_is_of_type(outcome.reply.get(), G_VARIANT_TYPE("(s)"))) {
                   known_.reset();
                   connection_->markChanged();
                   done(LoginItemStatus::notFound);
                   return;
                 }
                 const gchar* state = nullptr;
                 g_variant_get(outcome.reply.get(), "(&s)", &state);
                 known_ = static_cast<LoginItemStatus>(loginItemStatusForUnitFileState(state));
                 done(*known_);
               });
  });
}

void SystemdLoginItems::changeRegistration(bool registering,
                                           std::function<void(std::optional<std::string>)> done) {
  connection_->refresh([this, registering, done = std::move(done)](GDBusConnection* bus) mutable {
    if (bus == nullptr) {
      done(connection_->connectError());
      return;
    }
    // Whatever happens below, the state is asked for afresh.
    connection_->markChanged();
    const std::string socket = units_.socket;
    const std::string service = units_.service;
    const auto disable = Step{"DisableUnitFiles", [socket, service] {
                                return g_variant_new("(@asb)", unitList({socket, service}), FALSE);
                              }};
    const auto reload = Step{"Reload", [] { return static_cast<GVariant*>(nullptr); }};
    if (!registering) {
      // A unit that is not loaded is already stopped.
      auto steps = std::make_shared<std::vector<Step>>(std::vector<Step>{
          {"StopUnit", [socket] { return g_variant_new("(ss)", socket.c_str(), "replace"); }, true},
          {"StopUnit", [service] { return g_variant_new("(ss)", service.c_str(), "replace"); },
           true},
          disable,
          reload,
      });
      runSteps(bus, std::move(steps), 0, std::move(done));
      return;
    }
    const std::filesystem::path folder = unitFolder();
    callMethod(
        bus,
        {.destination = managerService,
         .path = managerPath,
         .interface = "org.freedesktop.DBus.Properties",
         .member = "Get",
         .parameters = g_variant_new("(ss)", managerInterface, "UnitPath")},
        connection_->cancellable(), connection_->lifetime(),
        [this, bus, folder, socket, service, disable, reload,
         done = std::move(done)](CallOutcome outcome) mutable {
          // Units where the manager looks (a package's, a ~/.local install's) are enabled
          // as they are; a copy elsewhere is linked first. Either way a link left by an
          // earlier copy of the program must go, or it would shadow this copy: replacing
          // it does that for a linked copy, disabling (which also removes links) for one
          // the manager reads itself.
          auto steps = std::make_shared<std::vector<Step>>();
          if (managerReadsFolder(folder, unitPathFrom(outcome))) {
            steps->push_back(disable);
          } else {
            const std::string socketFile = (folder / socket).string();
            const std::string serviceFile = (folder / service).string();
            steps->push_back({"LinkUnitFiles", [socketFile, serviceFile] {
                                return g_variant_new("(@asbb)", unitList({socketFile, serviceFile}),
                                                     FALSE, TRUE);
                              }});
          }
          steps->push_back({"EnableUnitFiles", [socket] {
                              return g_variant_new("(@asbb)", unitList({socket}), FALSE, FALSE);
                            }});
          // The manager reads the new unit files only when told to.
          steps->push_back(reload);
          steps->push_back(
              {"StartUnit", [socket] { return g_variant_new("(ss)", socket.c_str(), "replace"); }});
          runSteps(bus, std::move(steps), 0, std::move(done));
        });
  });
}

void SystemdLoginItems::runSteps(GDBusConnection* bus, std::shared_ptr<std::vector<Step>> steps,
                                 std::size_t next,
                                 std::function<void(std::optional<std::string>)> done) {
  if (next == steps->size()) {
    done(std::nullopt);
    return;
  }
  const Step& step = (*steps)[next];
  callMethod(bus,
             {.destination = managerService,
              .path = managerPath,
              .interface = managerInterface,
              .member = step.member,
              .parameters = step.parameters()},
             connection_->cancellable(), connection_->lifetime(),
             [this, bus, steps, next, done = std::move(done)](CallOutcome outcome) mutable {
               const bool fine = !outcome.error || ((*steps)[next].unknownUnitIsDone &&
                                                    outcome.errorName == noSuchUnit);
               if (!fine) {
                 if (outcome.connectionLost) {
                   connection_->drop();
                 }
                 done(std::move(outcome.error));
                 return;
               }
               runSteps(bus, std::move(steps), next + 1, std::move(done));
             });
}

}  // namespace vantorel::app::linux_backend
