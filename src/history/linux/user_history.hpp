#pragma once

#include <memory>
#include <string_view>

#include "history/history_recorder.hpp"
#include "history/history_store.hpp"

namespace vantorel::history::linux_backend {

// Writes `line` to standard error after "<programName>: ".
Say standardErrorSay(std::string_view programName);

// The user's own history file as a store: `checkIntegrity` for programs that run long
// enough to pay for reading the whole file once.
std::unique_ptr<HistoryStore> userHistoryStore(Say say, bool checkIntegrity);

// A recorder of the user's history file, for a long-running program; its lines go to
// standard error.
std::unique_ptr<HistoryRecorder> userHistoryRecorder(std::string_view programName);

}  // namespace vantorel::history::linux_backend
