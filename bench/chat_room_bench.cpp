// The chat's room page (a QTextBrowser on the offscreen platform, shown)
// holding 100, 1,000 and 5,000 messages:
// - BM_AddMessage/N: one more message from a peer, from its body to the
//   painted page (parse, build the line, append, paint);
// - BM_RenderWholePage/N: the same page rendered again from its whole text,
//   as a page re-render per message would cost;
// - BM_Burst1000/N: 1,000 messages from a peer that arrive at once, as the
//   client reads them (8 KiB, about 25 messages, a read), shown between
//   other events: `shown_ms` until the last is
//   on the page, `max_block_ms` the longest the event loop was held (a
//   1 ms timer measures how late it comes).
#include <QApplication>
#include <QElapsedTimer>
#include <QTextBrowser>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include "media/chat/chat_format.h"
#include "ui/chat/chat_page.h"

namespace {

QString body(int i) {
  return kv::RoomMessageBody(QStringLiteral("peer"), QStringLiteral("NAVY"), {},
                             QStringLiteral("Сообщение номер %1 :-) [b]жирно[/b] https://example.org/p/%1").arg(i));
}

struct Room {
  std::unique_ptr<QTextBrowser> view = std::make_unique<QTextBrowser>();
  std::unique_ptr<kv::ChatPage> page = std::make_unique<kv::ChatPage>(view.get());
  QString whole;

  explicit Room(int n) {
    view->resize(800, 600);
    view->show();
    for (int i = 0; i < n; ++i) add(i);
    page->flush();
    QCoreApplication::processEvents();
  }
  void add(int i) {
    const QString html = kv::RoomLineHtml(QStringLiteral("peer"), kv::ParseRoomMessage(body(i)));
    whole += QStringLiteral("<br />\r\n") + html;
    page->append(html, false, 2);
  }
};

void BM_AddMessage(benchmark::State& state) {
  Room room(static_cast<int>(state.range(0)));
  int i = 100000;
  for (auto _ : state) {
    room.add(i++);
    room.page->flush();
    room.view->viewport()->repaint();
  }
}
BENCHMARK(BM_AddMessage)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_RenderWholePage(benchmark::State& state) {
  Room room(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    room.page->render(room.whole, 2);
    room.view->viewport()->repaint();
  }
}
BENCHMARK(BM_RenderWholePage)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_Burst1000(benchmark::State& state) {
  double maxBlock = 0, shown = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Room room(static_cast<int>(state.range(0)));
    state.ResumeTiming();
    QElapsedTimer clock, tick;
    clock.start();
    tick.start();
    qint64 worst = 0;
    QTimer probe;
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
      worst = std::max(worst, tick.elapsed());
      tick.restart();
    });
    probe.start();
    // The messages come as the client reads its socket: 8 KiB a read,
    // about 25 room messages, each read one event.
    int added = 0;
    for (int read = 0; read < 40; ++read)
      QTimer::singleShot(0, [&room, &added, read] {
        for (int i = 0; i < 25; ++i) room.add(200000 + read * 25 + i);
        added += 25;
      });
    while (added < 1000 || room.page->pending() > 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    room.view->viewport()->repaint();
    shown = static_cast<double>(clock.elapsed());
    worst = std::max(worst, tick.elapsed());
    maxBlock = std::max(maxBlock, static_cast<double>(worst));
  }
  state.counters["shown_ms"] = shown;
  state.counters["max_block_ms"] = maxBlock;
}
BENCHMARK(BM_Burst1000)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
