#pragma once
// The online translator of the codes tab: the form post and its settings.
// The address, the path and the form's fields are settings of [settings]
// (TranslatorUrl, TranslatorPath, TranslatorForm) with the service's own
// values as defaults. TranslatorForm lists the fields in order as
// "name=value&name=value"; in a value %TEXT% stands for the text to
// translate, %FROM% for the source and %TO% for the target language. The
// request runs on the caller's thread: the codes tab runs it on the thread
// pool with options copied on the main thread.
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace kv {

struct TranslateOptions {
  QString url;                               // address + path
  QList<QPair<QString, QString>> fields;     // the form with its placeholders filled
};

// The options for one request from the settings: text to translate from
// English into the language of the interface (code as text 195, "ru-RU").
TranslateOptions TranslateRequestOptions(const QString& text, const QString& languageCode);
// The form template as stored; the default when the setting is unset.
QString TranslatorFormTemplate();
QString DefaultTranslatorForm();

struct TranslateResult {
  std::optional<QString> translation;  // nothing on failure
  QString error;                       // why there is none
};
// Posts the form (the form-post client, TLS verified) and reads the
// translation out of the reply.
TranslateResult RunTranslation(const TranslateOptions& options);

}  // namespace kv
