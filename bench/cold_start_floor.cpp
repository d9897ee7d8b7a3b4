// The cold start benchmark's floor: an empty Qt Widgets window of the main
// window's default size, linked against Qt Widgets alone. It paints itself
// on the first turn of the event loop after show(), prints the same line
// the program's copy prints and ends, so that cold_start_bench times both
// starts the same way, from starting the process to that line.
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("floor"));
  window.resize(1600, 750);
  window.show();
  QTimer::singleShot(0, &window, [&window] {
    window.repaint();
    std::printf("kv-first-paint rows=1\n");
    std::fflush(stdout);
    std::_Exit(0);
  });
  return app.exec();
}
