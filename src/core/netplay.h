#pragma once
// Network play of the Mednafen emulator: the server list of the settings
// section [MednafenServers] (key = host, value "port|password|description"),
// the checks of host names and ports typed by the user, the emulator's
// network-play arguments, and the time a TCP connection to a server takes.
// Pure routines; TcpConnectTime blocks its calling thread (a worker).
#include <QString>
#include <QVector>
#include <atomic>

namespace kv {

class IniFile;

inline const QString kNetplaySection = QStringLiteral("MednafenServers");
inline constexpr int kNetplayDefaultPort = 4046;

struct NetplayServer {
  QString host;
  int port = 0;  // 0 when the stored text is no valid port
  QString password;
  QString description;
};

// "port|password|description"; line breaks in the description become blanks.
QString FormatServerValue(int port, const QString& password, const QString& description);
// The stored value split at the first two "|"; missing parts stay empty.
NetplayServer ParseServerValue(const QString& host, const QString& value);
// The servers of the section, sorted by host without regard to case.
QVector<NetplayServer> ReadNetplayServers(const IniFile& ini);

// A host name (letters, digits, "-" and "." in labels of up to 63
// characters, no label starting or ending with "-") or an IPv4 or IPv6
// address; nothing else reaches a command line.
bool IsValidNetplayHost(const QString& host);
bool IsValidNetplayPort(int port);  // 1 to 65535

// Quotes a value for the emulator's argument text when it holds blanks or
// double quotes (or is empty), so that it stays one argument.
QString QuoteArgumentText(const QString& value);

struct NetplayOptions {
  QString host;
  int port = kNetplayDefaultPort;
  QString nick;
  QString key;
  int players = 1;
  QString password;
};
// The network-play arguments: -connect -netplay.host H -netplay.port P
// [-netplay.nick N] -netplay.localplayers L [-netplay.gamekey K]
// [-netplay.password W]. Empty when host or port fail their checks.
QString NetplayArguments(const NetplayOptions& o);

// Milliseconds from the start of a TCP connection to host:port until it is
// established (the connection is closed at once); -1 when it fails, takes
// longer than timeoutMs, or stop is set meanwhile.
int TcpConnectTime(const QString& host, int port, int timeoutMs, const std::atomic<bool>* stop = nullptr);

}  // namespace kv
