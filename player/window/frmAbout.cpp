/*
 * Builds the About dialog by hand at fixed positions given in twips, converted to pixels through X
 * and Y. The constructor lays out the picture, labels, separator and OK button, then runs
 * Form_Load to fill in the version text. OK, Enter and Esc all lead to cmdOK_Click, which closes
 * the dialog, and closing deletes it. On its first show the dialog centres itself over its owner.
 */
#include "player/window/frmAbout.hpp"

#include <QLabel>
#include <QPushButton>

#include "player/window/AppInfo.hpp"
#include "player/window/Appearance.hpp"
#include "player/window/ErrorReport.hpp"

namespace lyrabox {

namespace {
int X(int twips) { return TwipsToPixelsX(twips); }
int Y(int twips) { return TwipsToPixelsY(twips); }

QWidget* Line(QWidget* parent, const char* name, uint32_t bgr, int y, int thickness) {
    auto* line = new QWidget(parent);
    line->setObjectName(QLatin1String(name));
    QPalette p = line->palette();
    p.setColor(QPalette::Window, QColor(BgrColor(bgr)));
    line->setPalette(p);
    line->setAutoFillBackground(true);
    // The width is taken from the parent, so the dialog's fixed size must be set before any line
    // is made.
    line->setGeometry(X(90), y, parent->width() - 2 * X(90), thickness);
    return line;
}
}  // namespace

frmAbout::frmAbout(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("frmAbout"));
    // Any pointer kept to the dialog must not be used once it has been closed.
    setAttribute(Qt::WA_DeleteOnClose);  // closing unloads it
    setWindowTitle(QStringLiteral("About Lyrabox"));
    // A fixed dialog frame without minimise and maximise buttons; as a child
    // dialog of its owner it stays out of the taskbar.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setModal(false);
    setFont(TahomaFont(8.25));
    setFixedSize(X(5295), Y(3165));

    Image1_ = new QLabel(this);
    Image1_->setObjectName(QStringLiteral("Image1"));
    Image1_->setGeometry(X(120), Y(120), X(720), Y(720));
    Image1_->setPixmap(QPixmap(QStringLiteral(":/lyrabox/about.png")));
    Image1_->setScaledContents(true);

    lblTitle_ = new QLabel(kAppTitle, this);
    lblTitle_->setObjectName(QStringLiteral("lblTitle"));
    lblTitle_->setFont(TahomaFont(15.75));
    lblTitle_->move(X(1560), Y(120));
    lblTitle_->adjustSize();

    lblVersion_ = new QLabel(this);
    lblVersion_->setObjectName(QStringLiteral("lblVersion"));
    // The label has no text yet; Form_Load sets it and sizes the label to fit.
    lblVersion_->move(X(2160), Y(600));

    lblDescription_ = new QLabel(kDescription + QStringLiteral("\n\n") + kWebSiteLine, this);
    lblDescription_->setObjectName(QStringLiteral("lblDescription"));
    lblDescription_->setWordWrap(true);
    lblDescription_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblDescription_->setGeometry(X(1290), Y(1125), X(3765), Y(1050));

    // The etched separator: a grey line with a white one just below it.
    Line(this, "Line1_0", kColorGrey, Y(2450), 1);
    // Placed one pixel below the grey line, so the two touch and read as one etched groove.
    Line(this, "Line1_1", kColorWhite, Y(2450) + 1, 2);

    lblDisclaimer_ = new QLabel(kRightsNotice, this);
    lblDisclaimer_->setObjectName(QStringLiteral("lblDisclaimer"));
    lblDisclaimer_->move(X(135), Y(2625));
    lblDisclaimer_->adjustSize();

    cmdOK_ = new QPushButton(QStringLiteral("OK"), this);
    cmdOK_->setObjectName(QStringLiteral("cmdOK"));
    cmdOK_->setGeometry(X(4200), Y(2625), X(975), Y(345));
    cmdOK_->setDefault(true);  // Enter presses it; Esc rejects, which closes too
    cmdOK_->setAutoDefault(true);
    connect(cmdOK_, &QPushButton::clicked, this, &frmAbout::cmdOK_Click);
    // Esc rejects the dialog, and that is routed to the same handler as OK.
    connect(this, &QDialog::rejected, this, &frmAbout::cmdOK_Click);

    // Runs last, once lblVersion_ exists.
    Form_Load();
}

void frmAbout::Form_Load() {
    Routine r("frmAbout", "Form_Load");
    r.Step(100, [&] {
        lblVersion_->setText(QStringLiteral("Version: ") + VersionText());
        lblVersion_->adjustSize();
    });
}

void frmAbout::cmdOK_Click() {
    Routine r("frmAbout", "cmdOK_Click");
    r.Step(100, [&] { close(); });
}

void frmAbout::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centring happens once, so later shows keep wherever the user moved the dialog. A dialog
    // without an owner is left where the system places it.
    if (centred_ || !parentWidget()) return;
    centred_ = true;
    const QRect owner = parentWidget()->frameGeometry();
    const QRect mine = frameGeometry();
    // Example: an owner centred at (500, 400) and a 300 by 200 frame put the dialog's corner at
    // (350, 300).
    move(owner.center() - QPoint(mine.width() / 2, mine.height() / 2));
}

}  // namespace lyrabox
