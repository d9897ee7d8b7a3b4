#pragma once
// The private-message history in the table xmpp of the catalogue database:
// one row per private message sent or received, kept per profile (the user
// logged in when the row was written). Every value is bound. Any thread (the
// database serialises statements); the chat calls it on the main thread.
#include <QString>
#include <QStringList>
#include <vector>

namespace kv {

class Database;

struct PrivateHistoryRow {
  QString sender;
  QString msg;
  QString colour;
};

// Stores one private message (recipient, sender, text, colour) for profile.
// Values are trimmed; an empty one is stored as NULL.
void XMPPSetPrivateInfo(Database& db, const QString& profile, const QString& recipient, const QString& sender,
                        const QString& msg, const QString& colour);
// The stored messages between profile and user, oldest first or newest first.
std::vector<PrivateHistoryRow> PrivateHistory(Database& db, const QString& profile, const QString& user,
                                              bool newestFirst);
// The page HTML of that history: one private line per row.
QString XMPPGetPrivateInfo(Database& db, const QString& profile, const QString& user, bool newestFirst);
// The partners profile exchanged private messages with, in first-seen order.
QStringList PrivatePartners(Database& db, const QString& profile);
// Deletes every stored message with that partner, whatever its profile.
void CleanPrivateHistory(Database& db, const QString& partner);

}  // namespace kv
