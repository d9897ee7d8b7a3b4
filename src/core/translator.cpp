/*
 * Builds the translator's form post from settings, fills its placeholders and sends it. setting()
 * supplies each configurable part with a fallback, TranslateRequestOptions turns the template into
 * an ordered list of fields, and RunTranslation posts them and reduces the reply to a translation
 * or an error text.
 */
#include "core/translator.h"

#include "core/code_texts.h"
#include "core/globals.h"
#include "core/http_client.h"
#include "core/ini_file.h"
#include "core/server_urls.h"

namespace kv {

namespace {

// A missing SettingsIni, or a value that is blank after trimming, yields def.
QString setting(const char* key, const QString& def) {
  if (!SettingsIni) return def;
  const QString v = SettingsIni->ReadString(kSettings, QLatin1String(key)).trimmed();
  return v.isEmpty() ? def : v;
}

}  // namespace

// Used whenever TranslatorForm is unset or blank.
QString DefaultTranslatorForm() {
  return QStringLiteral(
      "SourceTextField=%TEXT%&SourceLang=%FROM%&TargetLang=%TO%&SpeakoutSource=False&Speakout=false&"
      "__RequestVerificationToken=Wq3Zt7Lr2Xp9Kv4Mh6Nd8Gj1Bf5Uy0Oe_Ic2Ta7Rs3Qw9Zt4Lr8Xp1Kv6Mh2Nd5Gj7Bf3Uy9Oe-"
      "Ic4Ta8Rs1Qw6Zt2Lr5Xp3Kv7Mh9Nd1Gj4Bf8Uy6Oe_Ic3Ta5Rs7Qw2Zt8Lr1Xp4Kv9Mh3Nd6Gj2Bf7Uy");
}

QString TranslatorFormTemplate() { return setting("TranslatorForm", DefaultTranslatorForm()); }

TranslateOptions TranslateRequestOptions(const QString& text, const QString& languageCode) {
  TranslateOptions o;
  QString path = setting("TranslatorPath", QStringLiteral("/onlinetranslator"));
  // "onlinetranslator" becomes "/onlinetranslator" so that it joins the service address cleanly.
  if (!path.startsWith(QLatin1Char('/'))) path.prepend(QLatin1Char('/'));
  o.url = ServiceUrl(WebService::Translator) + path;
  // "ru-RU" gives "ru"; "EN" gives "en".
  const QString target = languageCode.left(2).toLower();
  // The template is split before the values are put in, so a text holding
  // "&" or "=" stays one value.
  for (const QString& part : TranslatorFormTemplate().split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
    const qsizetype eq = part.indexOf(QLatin1Char('='));
    // A part without "=" becomes a field with an empty value, e.g. "Speakout" gives ("Speakout",
    // "").
    const QString name = eq < 0 ? part : part.left(eq);
    QString value = eq < 0 ? QString() : part.mid(eq + 1);
    // Only a value that is exactly %TEXT% is swapped, and it is swapped whole, so %FROM% or %TO%
    // typed in the text stays literal. The source language is always "en".
    if (value == QLatin1String("%TEXT%"))
      value = text;
    else
      value.replace(QStringLiteral("%FROM%"), QStringLiteral("en")).replace(QStringLiteral("%TO%"), target);
    o.fields.append({name, value});
  }
  return o;
}

TranslateResult RunTranslation(const TranslateOptions& options) {
  TranslateResult r;
  HttpClient client;
  SetupIdHTTP(client);
  const HttpReply reply = client.postForm(options.url, options.fields);
  if (!reply.ok()) {
    r.error = reply.errorText();
    return r;
  }
  r.translation = ParseTranslatorReply(QString::fromUtf8(reply.body));
  // An empty parse result is treated like none, so a translation is present only when it is
  // non-empty.
  if (!r.translation || r.translation->isEmpty()) {
    r.translation.reset();
    r.error = QStringLiteral("the reply holds no translation");
  }
  return r;
}

}  // namespace kv
