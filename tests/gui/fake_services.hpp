#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glibmm/main.h>

#include "app/login_item_service.hpp"
#include "app/main_executor.hpp"
#include "app/user_defaults.hpp"

namespace vantorel::gui_testing {

// A login-item service whose status and failures the test sets. It answers from the
// main loop, as the real one does: a moment after the request, in the order asked.
class FakeLoginItems final : public app::LoginItemService,
                             public std::enable_shared_from_this<FakeLoginItems> {
 public:
  app::LoginItemStatus currentStatus = app::LoginItemStatus::notRegistered;
  // When present, register (or unregister) fails with this text and changes nothing.
  std::optional<std::string> registerFailure;
  std::optional<std::string> unregisterFailure;
  std::vector<std::string> calls;
  // While set, answers wait for release(), as they do for a manager that is slow.
  bool holdAnswers = false;

  void release() {
    holdAnswers = false;
    std::deque<std::function<void()>> held;
    held.swap(held_);
    for (auto& work : held) {
      later(std::move(work));
    }
  }

  void status(StatusAnswer answer) override {
    later([this, answer = std::move(answer)] { answer(currentStatus); });
  }
  void registerAgent(ChangeAnswer answer) override {
    calls.emplace_back("register");
    later([this, answer = std::move(answer)] {
      if (!registerFailure) {
        currentStatus = app::LoginItemStatus::enabled;
      }
      answer(registerFailure);
    });
  }
  void unregisterAgent(ChangeAnswer answer) override {
    calls.emplace_back("unregister");
    later([this, answer = std::move(answer)] {
      if (!unregisterFailure) {
        currentStatus = app::LoginItemStatus::notRegistered;
      }
      answer(unregisterFailure);
    });
  }

 private:
  // Idle sources of one priority run in the order added. Dropped once the fake is gone
  // (a later test's main loop may run what this one left).
  void later(std::function<void()> work) {
    if (holdAnswers) {
      held_.push_back(std::move(work));
      return;
    }
    Glib::signal_idle().connect_once([alive = weak_from_this(), work = std::move(work)] {
      if (!alive.expired()) {
        work();
      }
    });
  }

  std::deque<std::function<void()>> held_;
};

class MemoryDefaults final : public app::UserDefaults {
 public:
  std::map<std::string, bool, std::less<>> values;

  bool boolForKey(std::string_view key) override {
    const auto found = values.find(key);
    return found != values.end() && found->second;
  }
  std::optional<std::string> setBool(std::string_view key, bool value) override {
    values[std::string(key)] = value;
    return std::nullopt;
  }
  std::optional<std::string> stringForKey(std::string_view key) override {
    const auto found = texts.find(key);
    return found == texts.end() ? std::nullopt : std::optional(found->second);
  }
  std::optional<std::string> setString(std::string_view key, std::string_view value) override {
    texts[std::string(key)] = std::string(value);
    return std::nullopt;
  }
  std::map<std::string, std::string, std::less<>> texts;
};

// Background work that runs only when the test says so, on the test's thread.
class HeldSerialExecutor final : public app::SerialExecutor {
 public:
  void submit(std::function<void()> work) override { queue_.push_back(std::move(work)); }
  // Runs what is queued now; returns how many pieces ran.
  std::size_t runQueued() {
    std::deque<std::function<void()>> batch;
    batch.swap(queue_);
    for (auto& work : batch) {
      work();
    }
    return batch.size();
  }

 private:
  std::deque<std::function<void()>> queue_;
};

}  // namespace vantorel::gui_testing
