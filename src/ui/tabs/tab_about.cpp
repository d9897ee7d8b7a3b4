/*
 * Builds the about page: a header with the program's icon, name, version, build word and licence,
 * a row of six clickable pictures, and a lower group that offers the maker's page as a link. Each
 * picture's Tag comes from its place in the pictures table, and imgAboutClick turns that Tag into
 * an address through AboutAddress, so the table's order and AboutAddress's cases must stay
 * matched. pageShown fills or hides the lower group each time the page appears, following
 * OnlineMode.
 */
#include "ui/tabs/tab_about.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QStyle>
#include <QTextBrowser>
#include <QUrl>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "core/globals.h"
#include "core/server_urls.h"
#include "ui/control_kinds.h"
#include "ui/form_builder.h"
#include "ui/image_lists.h"
#include "ui/widgets/image_label.h"

namespace kv {

// Every address is built on the maker server's URL, read at call time. Tag 1 builds an e-mail link
// on that server's host, and tag 3 uses the video site service instead. For example, tag 6 or -1
// falls to default and gives an empty QUrl, which imgAboutClick ignores.
QUrl TabAbout::AboutAddress(int tag) {
  const QString maker = MakerServerUrl();
  const QString host = QUrl(maker).host();
  switch (tag) {
    case 0: return QUrl(maker + QStringLiteral("/"));
    case 1: return QUrl(QStringLiteral("mailto:support@") + host);
    case 2: return QUrl(maker + QStringLiteral("/community"));
    case 3: return QUrl(ServiceUrl(WebService::VideoSite) + QStringLiteral("/@kestrelvault"));
    case 4: return QUrl(maker + QStringLiteral("/donate"));
    case 5: return QUrl(maker + QStringLiteral("/donate?method=card"));
    default: return {};
  }
}

QUrl TabAbout::MakerPage() {
  QUrl url(MakerServerUrl() + QStringLiteral("/"));
  // The query goes only into the link's target; pageShown removes it from the text it displays.
  url.setQuery(QStringLiteral("view=mobile"));
  return url;
}

TabAbout::TabAbout(WindowServices* services) : TabPage(services, "tsAbout") {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(4, 4, 4, 4);
  auto* grpAbout = MakeGroup(this, "grpAbout", QStringLiteral("Информация"));
  auto* lay = new QGridLayout(grpAbout);
  auto* logo = new QLabel(grpAbout);
  logo->setPixmap(AppIcon().pixmap(64, 64));
  // The logo spans rows 0 and 1 of column 0, so the title and licence lines stack beside it.
  lay->addWidget(logo, 0, 0, 2, 1, Qt::AlignTop);
  auto* title = new QLabel(QStringLiteral("<b>Kestrel Vault</b> v.") + AppVersion + QStringLiteral(" (") +
                               QLatin1String(kArchWord) + QLatin1Char(')'),
                           grpAbout);
  title->setObjectName(QStringLiteral("aboutTitle"));
  {
    QFont f = title->font();
    f.setPointSizeF(f.pointSizeF() * 1.4);
    title->setFont(f);
  }
  lay->addWidget(title, 0, 1);
  auto* text = new QLabel(QStringLiteral("GPL-3.0-or-later"), grpAbout);
  lay->addWidget(text, 1, 1);

  // The link pictures, told apart by their Tag.
  auto* links = new QHBoxLayout;
  const struct {
    const char* name;
    QStyle::StandardPixmap icon;
  } pictures[] = {
      {"imgAboutHomePage", QStyle::SP_DirHomeIcon},       {"imgAboutEmail", QStyle::SP_MessageBoxInformation},
      {"imgAboutSocial", QStyle::SP_DirLinkIcon},         {"imgAboutChannel", QStyle::SP_MediaPlay},
      {"imgAboutDonate1", QStyle::SP_DialogApplyButton}, {"imgAboutDonate2", QStyle::SP_DialogYesButton},
  };
  // Tags count from 0 in table order, so the home page is 0 and the second donation picture is 5.
  // These are the numbers AboutAddress switches on.
  int tag = 0;
  for (const auto& p : pictures) {
    auto* img = MakeImage(grpAbout, p.name, tag++);
    img->setFixedPictureSize(40, 40);
    img->setImage(StandardIcon(p.icon), QSize(32, 32));
    connect(img, &ImageLabel::clicked, this, &TabAbout::imgAboutClick);
    links->addWidget(img);
  }
  links->addStretch(1);
  lay->addLayout(links, 2, 0, 1, 2);
  lay->setColumnStretch(1, 1);
  outer->addWidget(grpAbout);

  auto* grpDonationAlerts = MakeGroup(this, "grpDonationAlerts", QStringLiteral("Задать вопрос"));
  auto* dLay = new QVBoxLayout(grpDonationAlerts);
  auto* webDonate = MakeWebView(grpDonationAlerts, "webDonate");
  // A clicked link is handed to the desktop's default handler.
  connect(webDonate, &QTextBrowser::anchorClicked, this, [](const QUrl& url) { QDesktopServices::openUrl(url); });
  dLay->addWidget(webDonate);
  outer->addWidget(grpDonationAlerts, 1);
}

void TabAbout::imgAboutClick() {
  const QUrl url = AboutAddress(Tag(sender()));
  if (url.isEmpty()) return;
  QDesktopServices::openUrl(url);
}

void TabAbout::pageShown() {
  auto* grp = findChild<QGroupBox*>(QStringLiteral("grpDonationAlerts"));
  // Offline, the whole lower group is hidden and its view keeps whatever it held.
  if (!OnlineMode) {
    grp->hide();
    return;
  }
  grp->show();
  auto* view = findChild<QTextBrowser*>(QStringLiteral("webDonate"));
  // The link's target keeps the query, while its visible text drops it. Both are HTML-escaped
  // before they go into the markup.
  const QUrl page = MakerPage();
  // The view loads nothing from the network itself: offer the page as a link.
  view->setHtml(QStringLiteral("<p><a href=\"%1\">%2</a></p>").arg(page.toString().toHtmlEscaped(),
                                                                   page.toString(QUrl::RemoveQuery).toHtmlEscaped()));
}

}  // namespace kv
