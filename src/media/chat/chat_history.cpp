/*
 * Writes and reads the xmpp table's private-message rows, binding every value through textValue so
 * stored and compared texts are trimmed alike. PrivateHistory selects the rows for one profile and
 * partner, XMPPGetPrivateInfo turns them into page lines, and PrivatePartners and
 * CleanPrivateHistory work on the same sender and recipient columns.
 */
#include "media/chat/chat_history.h"

#include "core/database.h"
#include "media/chat/chat_format.h"

namespace kv {

namespace {

// As the catalogue's text values are stored: trimmed, NULL when empty.
QVariant textValue(const QString& s) {
  // A blank text becomes NULL, and a NULL bound to "=" matches no row, so a blank profile or user
  // finds nothing.
  const QString t = s.trimmed();
  return t.isEmpty() ? QVariant() : QVariant(t);
}

}  // namespace

void XMPPSetPrivateInfo(Database& db, const QString& profile, const QString& recipient, const QString& sender,
                        const QString& msg, const QString& colour) {
  // The values are bound in column order, sender before recipient, unlike the parameter order.
  db.exec(QStringLiteral("INSERT INTO xmpp(profile,sender,recipient,msg,color) VALUES(?,?,?,?,?)"),
          {textValue(profile), textValue(sender), textValue(recipient), textValue(msg), textValue(colour)});
}

std::vector<PrivateHistoryRow> PrivateHistory(Database& db, const QString& profile, const QString& user,
                                              bool newestFirst) {
  // Only one of two fixed words is appended, so no caller text enters the SQL.
  const QString sql = QStringLiteral(
                          "SELECT sender,msg,color FROM xmpp WHERE profile = ? AND (sender = ? OR recipient = ?) "
                          "ORDER BY id ") +
                      (newestFirst ? QStringLiteral("DESC") : QStringLiteral("ASC"));
  // The one value is bound twice, once for sender and once for recipient.
  const QVariant u = textValue(user);
  const ResultTablePtr t = db.query(sql, {textValue(profile), u, u});
  std::vector<PrivateHistoryRow> rows;
  rows.reserve(static_cast<size_t>(t->rowCount()));
  for (int r = 0; r < t->rowCount(); ++r) rows.push_back({t->text(r, 0), t->text(r, 1), t->text(r, 2)});
  return rows;
}

QString XMPPGetPrivateInfo(Database& db, const QString& profile, const QString& user, bool newestFirst) {
  QString html;
  for (const PrivateHistoryRow& row : PrivateHistory(db, profile, user, newestFirst))
    html += PrivateLineHtml(row.sender, row.colour.isEmpty() ? QStringLiteral("BLACK") : row.colour, row.msg);
  return html;
}

QStringList PrivatePartners(Database& db, const QString& profile) {
  const QVariant p = textValue(profile);
  // Each sender and recipient pair appears once, ordered by its earliest id.
  const ResultTablePtr t = db.query(
      QStringLiteral("SELECT sender,recipient FROM xmpp WHERE profile = ? AND (sender = ? OR recipient = ?) "
                     "GROUP BY sender,recipient ORDER BY MIN(id)"),
      {p, p, p});
  const QString me = profile.trimmed();
  QStringList partners;
  for (int r = 0; r < t->rowCount(); ++r) {
    const QString sender = t->text(r, 0);
    const QString recipient = t->text(r, 1);
    // A row (me, alice) or (alice, me) gives alice; (me, me) gives nothing and is skipped. The
    // contains check keeps alice once when both directions occur.
    const QString partner = sender != me ? sender : (recipient != me ? recipient : QString());
    if (!partner.isEmpty() && !partners.contains(partner)) partners << partner;
  }
  return partners;
}

void CleanPrivateHistory(Database& db, const QString& partner) {
  const QVariant q = textValue(partner);
  // There is no profile condition, so rows under every profile go.
  db.exec(QStringLiteral("DELETE FROM xmpp WHERE recipient = ? OR sender = ?"), {q, q});
}

}  // namespace kv
