#include "agent/shared_reads.hpp"

#include <asio/post.hpp>
#include <exception>
#include <utility>

namespace vantorel::agent {

SharedReads::SharedReads(asio::any_io_executor executor, Read read)
    : executor_(std::move(executor)), read_(std::move(read)) {}

void SharedReads::request(Reply reply) {
  {
    const std::lock_guard guard(lock_);
    waiting_.push_back(std::move(reply));
    if (reading_) {
      // The running read takes the next batch when it ends.
      return;
    }
    reading_ = true;
  }
  asio::post(executor_, [self = shared_from_this()] { self->runReads(); });
}

void SharedReads::runReads() {
  std::vector<Reply> batch;
  for (;;) {
    {
      const std::lock_guard guard(lock_);
      // Taken before the read starts: whoever comes from now on waits for the next.
      batch.clear();
      batch.swap(waiting_);
      if (batch.empty()) {
        reading_ = false;
        return;
      }
    }
    Reading reading;
    try {
      reading = read_();
    } catch (const std::exception&) {
      // A failed read has no value to give; its requests must still be answered, and
      // the reads that follow must still run.
      reading.reset();
    }
    for (const auto& reply : batch) {
      reply(reading);
    }
  }
}

}  // namespace vantorel::agent
