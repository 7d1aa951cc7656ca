#pragma once

namespace vantorel::client::linux_backend {

// The time in which the agent looks at this process: from connecting until its
// greeting has come. The agent reads the process's executable and memory map, which
// the kernel shows the process's user only while the process is dumpable, so it is
// made dumpable for that time; once no connection of the process is being looked at
// any more, it is made non-dumpable (PR_SET_DUMPABLE 0), so that no other process of
// the same user can attach to it, read or write its memory while it talks to the
// agent. An exec makes a process dumpable again. Process-wide: windows of several
// threads overlap, and the last to close makes the process non-dumpable.
class AdmissionWindow {
 public:
  AdmissionWindow();
  AdmissionWindow(const AdmissionWindow&) = delete;
  AdmissionWindow& operator=(const AdmissionWindow&) = delete;
  ~AdmissionWindow();
};

}  // namespace vantorel::client::linux_backend
