#pragma once

#include <asio/any_io_executor.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::agent {

// Serves requests for a fresh reading with one read at a time, and lets requests that
// wait share a read. A request made while no read runs starts one; requests made while a
// read runs are all answered by the next read, which starts once the running one has
// ended and so after every one of them arrived. No request is answered by a read that
// began before it came, so each answer is as fresh as a read of its own would be.
class SharedReads : public std::enable_shared_from_this<SharedReads> {
 public:
  // The encoded reading, or absent when there is none to give.
  using Reading = std::optional<std::string>;
  // Takes one reading; runs on the executor, never two at once.
  using Read = std::function<Reading()>;
  // Receives the reading that answers one request; called exactly once, on the
  // executor, never from within request().
  using Reply = std::function<void(const Reading&)>;

  // Reads run on `executor`, which may be shared with other slow work.
  SharedReads(asio::any_io_executor executor, Read read);

  SharedReads(const SharedReads&) = delete;
  SharedReads& operator=(const SharedReads&) = delete;

  // Queues `reply` for the next read to start; from any thread. A read that fails with
  // an exception answers every request it was to answer with no reading.
  void request(Reply reply);

 private:
  void runReads();

  asio::any_io_executor executor_;
  Read read_;

  std::mutex lock_;
  // Requests that arrived since the running read began (or since the last one ended).
  std::vector<Reply> waiting_;
  bool reading_ = false;
};

}  // namespace vantorel::agent
