#pragma once

// The one way into the GUI thread. Every window, tray and page operation of the shell goes
// through `post` (fire and forget) or `query` (wait for the answer); called on the GUI thread
// itself, `query` runs at once so that the loop can never wait for itself.

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class QObject;

namespace kivo {

class MainLoop {
 public:
  // On the GUI thread, once the application object exists.
  MainLoop();
  ~MainLoop();
  MainLoop(const MainLoop&) = delete;
  MainLoop& operator=(const MainLoop&) = delete;

  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

  // Runs `task` on the GUI thread later. False, and the task is dropped, once the loop has
  // stopped.
  bool post(std::function<void()> task);

  // Runs `task` on the GUI thread and waits for its result. None when the loop stops before the
  // task ran.
  template <class T>
  std::optional<T> query(std::function<T()> task) {
    if (on_main_thread()) return task();
    auto promise = std::make_shared<std::promise<T>>();
    std::future<T> answer = promise->get_future();
    // A task dropped unrun destroys the promise, which wakes the waiter with an error.
    if (!post([promise, task = std::move(task)] { promise->set_value(task()); })) {
      return std::nullopt;
    }
    promise.reset();
    try {
      return answer.get();
    } catch (const std::future_error&) {
      return std::nullopt;
    }
  }

  // On the GUI thread when its loop has ended: later posts are dropped and every waiting query
  // is released.
  void stop();

 private:
  std::thread::id main_thread_;
  std::mutex mutex_;
  bool stopped_ = false;
  QObject* receiver_;
};

// Aborts when called off the GUI thread: every Qt object of the shell lives there.
void assert_main_thread(const MainLoop& loop, const char* what);

}  // namespace kivo
