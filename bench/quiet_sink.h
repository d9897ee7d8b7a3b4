#pragma once
// The feedback the benchmarks give the program's routines: nothing on
// screen, every question answered Yes, error windows printed to stderr and
// counted, log lines counted, the long-task state kept.
#include <cstdio>

#include "core/feedback.h"

namespace kv::bench {

class QuietSink final : public kv::FeedbackSink {
 public:
  bool running = false;
  int errors = 0;
  int logLines = 0;
  bool longTaskRunning() const override { return running; }
  void showErrorWindow(const QString& t) override {
    ++errors;
    std::fprintf(stderr, "error window: %s\n", qPrintable(t));
  }
  void addLogLine(const QString&, bool) override { ++logLines; }
  void setInfoTitle(const QString&) override {}
  int messageBox(const QString&, const QString&, int, bool) override { return kv::IDYES; }
  void setStatusText(const QString&) override {}
  void setDbVersionCaption(const QString&) override {}
  void setBar(int, int, int) override {}
  void showControls(bool back) override { running = !back; }
  void requestClose() override {}
};

}  // namespace kv::bench
