// The control's running downloads. When the control goes, its transfers end with it: the gate
// is closed (the flag each download's progress callback watches) and the control waits until
// every transfer method running on another thread has returned, so that none outlives it.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class TransferGate {
 public:
  // One transfer method while alive; Cancel() is the flag its download watches.
  class Pass {
   public:
    explicit Pass(TransferGate& gate) : gate_(gate) {
      std::lock_guard<std::mutex> lock(gate_.mutex_);
      gate_.running_.push_back(std::this_thread::get_id());
    }
    ~Pass() {
      {
        std::lock_guard<std::mutex> lock(gate_.mutex_);
        auto& r = gate_.running_;
        r.erase(std::find(r.begin(), r.end(), std::this_thread::get_id()));
      }
      gate_.done_.notify_all();
    }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    const std::atomic<bool>* Cancel() const { return &gate_.closed_; }

   private:
    TransferGate& gate_;
  };

  // Ends every transfer and waits for the methods of other threads to return. A transfer of the
  // calling thread (the control destroyed from within its own download) only sees the flag.
  void CloseAndWait() {
    closed_ = true;
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] {
      const auto self = std::this_thread::get_id();
      return std::all_of(running_.begin(), running_.end(), [self](std::thread::id t) { return t == self; });
    });
  }

 private:
  std::atomic<bool> closed_{false};
  std::mutex mutex_;
  std::condition_variable done_;
  std::vector<std::thread::id> running_;
};
