#include "qt/main_loop.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <string>

#include "base/fatal.h"

namespace kivo {

MainLoop::MainLoop() : main_thread_(std::this_thread::get_id()), receiver_(new QObject) {}

// Off the GUI thread the loop's object cannot be deleted; that only happens when the last handle
// goes down with the process, and then it is left for the process's end.
MainLoop::~MainLoop() {
  if (on_main_thread()) stop();
}

bool MainLoop::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (stopped_) return false;
  QMetaObject::invokeMethod(receiver_, std::move(task), Qt::QueuedConnection);
  return true;
}

void MainLoop::stop() {
  assert_main_thread(*this, "MainLoop::stop");
  QObject* receiver = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
    receiver = receiver_;
    receiver_ = nullptr;
  }
  // Deleting the receiver discards the tasks still queued for it; their promises break and the
  // queries waiting on them return.
  delete receiver;
}

void assert_main_thread(const MainLoop& loop, const char* what) {
  if (!loop.on_main_thread()) fatal(std::string(what) + " called off the GUI thread");
}

}  // namespace kivo
