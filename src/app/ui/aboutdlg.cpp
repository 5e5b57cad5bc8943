/*
 * Builds the about dialog: a banner, a group with the application name and version labels, a group
 * of three buttons that open the maker's mail, web and forum links, and an OK button that accepts.
 * The labels are created empty and only Execute fills them, using the text storage's translations
 * and the running application's name, so the dialog is meant to be run through Execute rather than
 * through exec alone.
 */
#include "app/ui/aboutdlg.h"

#include "app/ui/links.h"
#include "app/ui/uitexts.h"
#include "lang/textstorage.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace fardello {

TAboutDlg::TAboutDlg(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                         Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("AboutDlg"));
    // These three keys are the ones Execute later passes to Translate, so a key renamed here has
    // to be renamed there as well.
    Ts_About = new TTextStorage(this);
    Ts_About->setObjectName(QStringLiteral("Ts_About"));
    Ts_About->setItems({QStringLiteral("About"), QStringLiteral("Application Name :"),
                        QStringLiteral("Version :")});
    Ts_About->Loaded();
    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("picture"));
    picture->setPixmap(QPixmap(QStringLiteral(":/icons/about_banner.png")));
    picture->setFixedSize(388, 96);

    auto* appGrp = new QGroupBox(MainText("Application"), this);
    appGrp->setObjectName(QStringLiteral("app_grp"));
    appname_lbl = new QLabel(appGrp);
    appname_lbl->setObjectName(QStringLiteral("appname_lbl"));
    version_lbl = new QLabel(appGrp);
    version_lbl->setObjectName(QStringLiteral("version_lbl"));
    auto* appLayout = new QVBoxLayout(appGrp);
    appLayout->addWidget(appname_lbl);
    appLayout->addWidget(version_lbl);
    appLayout->addStretch(1);

    auto* makerGrp = new QGroupBox(QStringLiteral("Tarnwell"), this);
    makerGrp->setObjectName(QStringLiteral("maker_grp"));
    email_btn = new QPushButton(MainText("Email"), makerGrp);
    email_btn->setObjectName(QStringLiteral("email_btn"));
    web_btn = new QPushButton(MainText("Web Site"), makerGrp);
    web_btn->setObjectName(QStringLiteral("web_btn"));
    forums_btn = new QPushButton(MainText("Forums"), makerGrp);
    forums_btn->setObjectName(QStringLiteral("forums_btn"));
    auto* makerLayout = new QVBoxLayout(makerGrp);
    // Auto-default is turned off on the link buttons so that a focused link button does not take
    // Enter away from OK, which is the dialog's default button.
    for (QPushButton* b : {email_btn, web_btn, forums_btn}) {
        b->setMinimumSize(97, 28);
        b->setAutoDefault(false);
        makerLayout->addWidget(b);
    }

    ok_btn = new QPushButton(MainText("Ok"), this);
    ok_btn->setObjectName(QStringLiteral("ok_btn"));
    ok_btn->setDefault(true);
    ok_btn->setMinimumSize(81, 33);

    // A failure to open is not reported.
    connect(email_btn, &QPushButton::clicked, this,
            [] { OpenWebLink(QStringLiteral("mailto:") + Links().email); });
    connect(web_btn, &QPushButton::clicked, this, [] { OpenWebLink(Links().webSite); });
    connect(forums_btn, &QPushButton::clicked, this, [] { OpenWebLink(Links().forums); });
    connect(ok_btn, &QPushButton::clicked, this, &QDialog::accept);

    auto* frame = new QGroupBox(this);
    auto* grid = new QGridLayout(frame);
    // The application group spans both rows of the left column and takes all the spare width; the
    // link buttons sit at the top right, with OK centred beneath them.
    grid->addWidget(appGrp, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(makerGrp, 0, 1);
    grid->addWidget(ok_btn, 1, 1, Qt::AlignCenter);
    grid->setColumnStretch(0, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 4, 4);
    layout->addWidget(picture);
    layout->addWidget(frame, 1);
    setMinimumSize(389, 285);
    // With a fixed size constraint the dialog takes its layout's size hint and cannot be resized
    // by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

bool TAboutDlg::Execute(const QString& versionText)
{
    // The name is read on every call, so the caption and label always show the current application
    // name and language, e.g. "About" + " " + name.
    const QString title = QApplication::applicationName();
    setWindowTitle(Ts_About->Translate(QStringLiteral("About")) + QLatin1Char(' ') + title);
    appname_lbl->setText(Ts_About->Translate(QStringLiteral("Application Name :")) +
                         QLatin1Char(' ') + title);
    version_lbl->setText(Ts_About->Translate(QStringLiteral("Version :")) + QLatin1Char(' ') +
                         versionText);
    // True only when OK accepted the dialog; closing it any other way gives false.
    return exec() == QDialog::Accepted;
}

} // namespace fardello
