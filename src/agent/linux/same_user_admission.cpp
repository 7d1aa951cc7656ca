/*
 * Decides by user id alone, once when a connection is made and again for each sender: admit calls
 * `decided` before it returns, and an admission carries a guard that holds the same uid.
 */
#include "agent/linux/same_user_admission.hpp"

#include <sys/socket.h>
#include <unistd.h>

namespace vantorel::agent::linux_backend {
namespace {

class SameUserSenders final : public SenderGuard {
 public:
  explicit SameUserSenders(uid_t uid) : uid_(uid) {}
  bool admits(const identity::SenderCredentials& sender) override { return sender.uid == uid_; }

 private:
  uid_t uid_;
};

}  // namespace

SameUserAdmission::SameUserAdmission() : uid_(geteuid()) {}

bool SameUserAdmission::admits(int connectionFd) const {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  // Fails closed: if the kernel gives no credentials, or a structure of another size, the peer is
  // refused as another user.
  if (getsockopt(connectionFd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
      size != sizeof credentials) {
    return false;
  }
  return credentials.uid == uid_;
}

void SameUserAdmission::admit(int connectionFd, const ListenerPolicy&, Decided decided) {
  decided(admits(connectionFd) ? AdmissionVerdict::admit(std::make_shared<SameUserSenders>(uid_))
                               : AdmissionVerdict::refuse(identity::RefusalReason::otherUser));
}

}  // namespace vantorel::agent::linux_backend
