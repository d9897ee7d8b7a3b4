/*
 * Wraps libmpv's C client API behind a table of entry points loaded at run time. LoadLib fills the
 * table once per process and each player keeps a pointer to it. create makes a handle, SetOption
 * and SetOptionInt64 configure it, initialize starts it, and after that properties and commands
 * act on it; destroy or the destructor ends it. Calls that need a handle return false, zero, empty
 * or MPV_ERROR_UNINITIALIZED without one. Strings go to libmpv as UTF-8, and strings from it are
 * freed with its own free.
 */
#include "media/mpv_player.h"

#include <mpv/client.h>

#include <QByteArray>
#include <clocale>

#include "core/shared_library.h"

namespace kv {

// The entry points the program uses, resolved by name.
struct MpvApi {
  // Each pointer stays null until resolve finds its symbol.
  decltype(&mpv_create) create = nullptr;
  decltype(&mpv_terminate_destroy) terminate_destroy = nullptr;
  decltype(&mpv_destroy) destroy = nullptr;
  decltype(&mpv_initialize) initialize = nullptr;
  decltype(&mpv_command) command = nullptr;
  decltype(&mpv_set_option) set_option = nullptr;
  decltype(&mpv_set_option_string) set_option_string = nullptr;
  decltype(&mpv_get_property_string) get_property_string = nullptr;
  decltype(&mpv_get_property) get_property = nullptr;
  decltype(&mpv_set_property_string) set_property_string = nullptr;
  decltype(&mpv_free) free = nullptr;
  decltype(&mpv_wait_event) wait_event = nullptr;
  decltype(&mpv_error_string) error_string = nullptr;
};

namespace {

// The class keeps the handle untyped; this casts it back for each libmpv call.
mpv_handle* H(void* h) { return static_cast<mpv_handle*>(h); }

}  // namespace

MpvPlayer::MpvPlayer() = default;

MpvPlayer::~MpvPlayer() { destroy(); }

bool MpvPlayer::LoadLib(QString* error) {
  // A player that already holds the table skips the lookup.
  if (m_api) return true;
  // Kept mapped once loaded: the library's threads and its decoders' caches
  // may outlive the handle, and every player shares the one table.
  static LibraryTable<MpvApi> table("libmpv.so.2", QStringLiteral("Load MPV library failed"),
                                    [](SharedLibrary& lib, MpvApi& a) {
                                      lib.resolve(a.create, "mpv_create");
                                      lib.resolve(a.terminate_destroy, "mpv_terminate_destroy");
                                      lib.resolve(a.destroy, "mpv_destroy");
                                      lib.resolve(a.initialize, "mpv_initialize");
                                      lib.resolve(a.command, "mpv_command");
                                      lib.resolve(a.set_option, "mpv_set_option");
                                      lib.resolve(a.set_option_string, "mpv_set_option_string");
                                      lib.resolve(a.get_property_string, "mpv_get_property_string");
                                      lib.resolve(a.get_property, "mpv_get_property");
                                      lib.resolve(a.set_property_string, "mpv_set_property_string");
                                      lib.resolve(a.free, "mpv_free");
                                      lib.resolve(a.wait_event, "mpv_wait_event");
                                      lib.resolve(a.error_string, "mpv_error_string");
                                    });
  // Null, with the reason in error, when the library or an entry point failed to load; the player
  // then stays without an API.
  m_api = table.get(error);
  return m_api != nullptr;
}

bool MpvPlayer::create() {
  if (!m_api) return false;
  // Ending any previous handle first keeps each player to at most one instance.
  destroy();
  // libmpv refuses to start under any other numeric locale.
  std::setlocale(LC_NUMERIC, "C");
  m_handle = m_api->create();
  return m_handle != nullptr;
}

void MpvPlayer::destroy() {
  // The handle is cleared even when there is no API, so hasHandle reports false afterwards.
  if (m_handle && m_api) m_api->terminate_destroy(H(m_handle));
  m_handle = nullptr;
}

bool MpvPlayer::SetOption(const QString& name, const QString& value) {
  if (!m_handle) return false;
  // libmpv returns negative error codes, so any value of 0 or more counts as success.
  return m_api->set_option_string(H(m_handle), name.toUtf8().constData(), value.toUtf8().constData()) >= 0;
}

bool MpvPlayer::SetOptionInt64(const QString& name, qint64 value) {
  if (!m_handle) return false;
  int64_t v = value;
  return m_api->set_option(H(m_handle), name.toUtf8().constData(), MPV_FORMAT_INT64, &v) >= 0;
}

bool MpvPlayer::initialize() { return m_handle && m_api->initialize(H(m_handle)) >= 0; }

bool MpvPlayer::SetProperty(const QString& name, const QString& value) {
  if (!m_handle) return false;
  return m_api->set_property_string(H(m_handle), name.toUtf8().constData(), value.toUtf8().constData()) >= 0;
}

bool MpvPlayer::GetPropertyBool(const QString& name) {
  if (!m_handle) return false;
  int flag = 0;
  // A failed read and a false flag both give false; the caller cannot tell them apart.
  return m_api->get_property(H(m_handle), name.toUtf8().constData(), MPV_FORMAT_FLAG, &flag) >= 0 && flag != 0;
}

double MpvPlayer::GetPropertyDouble(const QString& name) {
  if (!m_handle) return 0;
  double d = 0;
  // A failed read also gives 0.
  if (m_api->get_property(H(m_handle), name.toUtf8().constData(), MPV_FORMAT_DOUBLE, &d) < 0) return 0;
  return d;
}

QString MpvPlayer::GetPropertyStr(const QString& name) {
  if (!m_handle) return {};
  // The string is copied into a QString and then released with libmpv's free, never with the C
  // runtime's.
  char* s = m_api->get_property_string(H(m_handle), name.toUtf8().constData());
  if (!s) return {};
  const QString r = QString::fromUtf8(s);
  m_api->free(s);
  return r;
}

int MpvPlayer::SetCommand(const QStringList& args) {
  if (!m_handle) return MPV_ERROR_UNINITIALIZED;
  // utf8 owns the bytes that argv points into, so it must live until the command returns; argv
  // ends in the null entry libmpv expects.
  std::vector<QByteArray> utf8;
  utf8.reserve(args.size());
  for (const QString& a : args) utf8.push_back(a.toUtf8());
  std::vector<const char*> argv;
  for (const QByteArray& a : utf8) argv.push_back(a.constData());
  argv.push_back(nullptr);
  return m_api->command(H(m_handle), argv.data());
}

QString MpvPlayer::takeLoadError() {
  if (!m_handle) return {};
  QString error;
  for (;;) {
    // A timeout of 0 returns at once, and MPV_EVENT_NONE means the queue is empty. Every pending
    // event is drained and dropped, and the last file that ended in error supplies the text.
    mpv_event* e = m_api->wait_event(H(m_handle), 0);
    if (!e || e->event_id == MPV_EVENT_NONE) break;
    if (e->event_id == MPV_EVENT_END_FILE && e->data) {
      const auto* end = static_cast<const mpv_event_end_file*>(e->data);
      if (end->reason == MPV_END_FILE_REASON_ERROR) error = errorText(end->error);
    }
  }
  return error;
}

QString MpvPlayer::errorText(int code) const {
  return m_api ? QString::fromUtf8(m_api->error_string(code)) : QString();
}

// Example: " vo=gpu, hwdec ,=x,a==b, dir=%TEMP%/m" becomes (vo, gpu), (hwdec, yes), (a, =b) and
// (dir, tempDir/m); "=x" is skipped for its empty name. Spaces inside values are removed as well.
std::vector<std::pair<QString, QString>> ParseUserOptions(const QString& text, const QString& tempDir) {
  std::vector<std::pair<QString, QString>> out;
  QString s = text.trimmed();
  s.remove(QLatin1Char(' '));
  for (const QString& item : s.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    const int eq = item.indexOf(QLatin1Char('='));
    if (eq == 0) continue;
    if (eq < 0) {
      out.emplace_back(item, QStringLiteral("yes"));
      continue;
    }
    QString value = item.mid(eq + 1);
    value.replace(QStringLiteral("%TEMP%"), tempDir);
    out.emplace_back(item.left(eq), value);
  }
  return out;
}

}  // namespace kv
