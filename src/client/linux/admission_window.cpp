#include "client/linux/admission_window.hpp"

#include <sys/prctl.h>

#include <mutex>

namespace vantorel::client::linux_backend {
namespace {

// How many windows are open in this process; the process is dumpable while any is.
struct OpenWindows {
  std::mutex lock;
  int count = 0;
};

OpenWindows& openWindows() {
  static OpenWindows windows;
  return windows;
}

}  // namespace

AdmissionWindow::AdmissionWindow() {
  OpenWindows& windows = openWindows();
  const std::lock_guard guard(windows.lock);
  if (windows.count++ == 0) {
    ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
  }
}

AdmissionWindow::~AdmissionWindow() {
  OpenWindows& windows = openWindows();
  const std::lock_guard guard(windows.lock);
  if (--windows.count == 0) {
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  }
}

}  // namespace vantorel::client::linux_backend
