// The online translator's form post against an HTTPS fixture standing in for
// the service: the fields as the settings give them, and replies with and
// without the parts the translation is cut from.
#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>

#include "core/globals.h"
#include "core/http_client.h"
#include "core/ini_file.h"
#include "core/translator.h"
#include "support/https_fixture.h"
#include "support/test_app.h"

using namespace kv;
using namespace kv::test;

namespace {

class TranslatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With transfers allowed and the proxy off and emptied, RunTranslation posts straight to the
    // local HTTPS fixture.
    AllowHttpTransfers();
    ProxyOn = false;
    ApplyProxySettings({});
    settings = std::make_unique<IniFile>(app.path() + QStringLiteral("CFG/Default.ini"));
    // RunTranslation reads its address, path and form through this global. TearDown clears it
    // because the IniFile it points to is destroyed with the fixture.
    SettingsIni = settings.get();
  }
  void TearDown() override { SettingsIni = nullptr; }
  void pointAt(const HttpsFixture& server) {
    settings->WriteString(QStringLiteral("settings"), QStringLiteral("TranslatorUrl"), server.baseUrl());
  }

  TempAppDir app;
  ScopedTestCa ca;
  std::unique_ptr<IniFile> settings;
  // The handlers run on the server's threads. This mutex guards fields, contentType and body, and
  // each test takes it before reading them.
  std::mutex mutex;
  std::string reply;
  std::vector<std::pair<std::string, std::string>> fields;
  std::string contentType;
  std::string body;
  HttpsFixture::Routes routes() {
    return [this](httplib::Server& s) {
      // The default path records every field, the raw body and its Content-Type, then answers with
      // whatever the test put in reply.
      s.Post("/onlinetranslator", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        fields.clear();
        for (const auto& [k, v] : req.params) fields.emplace_back(k, v);
        contentType = req.get_header_value("Content-Type");
        body = req.body;
        res.set_content(reply, "text/html; charset=utf-8");
      });
      // The path set by TheFormIsASetting records only the fields and answers with the translation
      // other whatever was sent.
      s.Post("/other/path", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        fields.clear();
        for (const auto& [k, v] : req.params) fields.emplace_back(k, v);
        res.set_content("<textarea name=\"targetField\">other</textarea>", "text/html");
      });
    };
  }
};

// An absent field gives <missing>, so it fails its check instead of passing as an empty value.
std::string field(const std::vector<std::pair<std::string, std::string>>& f, const std::string& name) {
  for (const auto& [k, v] : f)
    if (k == name) return v;
  return "<missing>";
}

}  // namespace

TEST_F(TranslatorTest, PostsTheFormAndReadsTheTranslation) {
  HttpsFixture server(QStringLiteral("127.0.0.1"), routes());
  pointAt(server);
  // The textarea has other attributes around its name and an entity inside. The test expects the
  // markup cut away and &amp; read back as &.
  reply = "<html><body><textarea id=\"a\" name=\"targetField\" class=\"x\">Жизни &amp; сила|Заметка</textarea></body>";
  // The & and = must arrive inside the one field, not split it into more.
  const QString text = QStringLiteral("Lives & power=1|Note");
  const TranslateResult r = RunTranslation(TranslateRequestOptions(text, QStringLiteral("ru-RU")));
  ASSERT_TRUE(r.translation.has_value()) << r.error.toStdString();
  EXPECT_EQ(*r.translation, QStringLiteral("Жизни & сила|Заметка"));
  std::lock_guard lock(mutex);
  EXPECT_EQ(field(fields, "SourceTextField"), text.toStdString());
  // From ru-RU the post sends two-letter codes: en as the source and ru as the target.
  EXPECT_EQ(field(fields, "SourceLang"), "en");
  EXPECT_EQ(field(fields, "TargetLang"), "ru");
  EXPECT_EQ(field(fields, "Speakout"), "false");
  EXPECT_EQ(field(fields, "__RequestVerificationToken").size(), 155u);
  // There are six fields in all, five of them checked by name above.
  ASSERT_EQ(fields.size(), 6u);
  // In the service's order, the text first.
  EXPECT_EQ(body.rfind("SourceTextField=", 0), 0u) << body;
  // The raw body keeps the order the fields were sent in, so the order is checked on it.
  EXPECT_LT(body.find("SourceLang="), body.find("TargetLang="));
  EXPECT_LT(body.find("Speakout="), body.find("__RequestVerificationToken="));
  EXPECT_NE(contentType.find("application/x-www-form-urlencoded"), std::string::npos);
}

TEST_F(TranslatorTest, AReplyWithoutItsPartsGivesNoTranslation) {
  HttpsFixture server(QStringLiteral("127.0.0.1"), routes());
  pointAt(server);
  // The four replies are no textarea, a textarea never closed, an empty textarea and an empty
  // reply. Each must give no translation and a non-empty error.
  for (const char* body : {"<html>no marker at all</html>", "<textarea name=\"targetField\">no end",
                           "<textarea name=\"targetField\"></textarea>", ""}) {
    reply = body;
    const TranslateResult r = RunTranslation(TranslateRequestOptions(QStringLiteral("x"), QStringLiteral("de-DE")));
    EXPECT_FALSE(r.translation.has_value()) << body;
    EXPECT_FALSE(r.error.isEmpty()) << body;
  }
  // A failing service is an error too.
  settings->WriteString(QStringLiteral("settings"), QStringLiteral("TranslatorPath"), QStringLiteral("/fault/500"));
  // With the path set to /fault/500, the post fails and RunTranslation returns no translation.
  EXPECT_FALSE(RunTranslation(TranslateRequestOptions(QStringLiteral("x"), QStringLiteral("ru-RU"))).translation);
}

// The address, the path and the form's fields come from the settings.
TEST_F(TranslatorTest, TheFormIsASetting) {
  HttpsFixture server(QStringLiteral("127.0.0.1"), routes());
  pointAt(server);
  // This path has no leading slash, yet the post still reaches the /other/path route.
  settings->WriteString(QStringLiteral("settings"), QStringLiteral("TranslatorPath"), QStringLiteral("other/path"));
  settings->WriteString(QStringLiteral("settings"), QStringLiteral("TranslatorForm"),
                        QStringLiteral("q=%TEXT%&pair=%FROM%|%TO%&key=abc"));
  const TranslateResult r = RunTranslation(TranslateRequestOptions(QStringLiteral("a&b=c"), QStringLiteral("uk-UA")));
  ASSERT_TRUE(r.translation.has_value());
  EXPECT_EQ(*r.translation, QStringLiteral("other"));
  std::lock_guard lock(mutex);
  // a&b=c arrives whole in q. The text is escaped when it fills %TEXT%, while the template's own &
  // still separates the fields.
  EXPECT_EQ(field(fields, "q"), "a&b=c");
  // uk-UA becomes uk, joined to en by the template's |.
  EXPECT_EQ(field(fields, "pair"), "en|uk");
  EXPECT_EQ(field(fields, "key"), "abc");
}
