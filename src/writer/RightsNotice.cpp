/*
 * Adds a notice, and when possible a restart button, to a page of a process that lacks
 * administrator rights. The rights are checked first; with them, nothing at all is added. The
 * refusal reason handed over in FERROVANE_RIGHTS_REFUSED is read once and then removed from the
 * environment. MakeRoomAbove reflows the page's welcome text and shrinks it so the notice fits
 * beneath. If no restart is available, the notice tells the user to start as root. Otherwise a
 * button starts the restart, and its OnRefused callback updates the notice and shows an error box.
 */
#include "writer/RightsNotice.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>

#include "common/AdministratorRights.h"
#include "common/RightsRestart.h"
#include "writer/MessageBoxes.h"

namespace writer {

namespace {

QString NoticeText(const QString& Reason) {
    // An empty reason gives the short sentence without "not granted".
    if (Reason.isEmpty()) return QStringLiteral("Marking needs administrator rights.");
    return QStringLiteral("Marking needs administrator rights, which were not granted: %1").arg(Reason);
}

// The notice sits below the welcome text, which then flows as one paragraph: its fixed lines
// would leave a word alone on a line and take the room the notice needs.
void MakeRoomAbove(QWidget* Page, QLabel* Notice) {
    // The first QPlainTextEdit under the page is taken; without one, the notice keeps its fixed
    // place.
    auto* memo = Page->findChild<QPlainTextEdit*>();
    if (memo == nullptr) return;
    QString text = memo->toPlainText();
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo->setPlainText(text);
    // The height is measured with word wrap at the memo's width, with 1000 px of room, plus a 2 px
    // margin; the min means the memo only ever shrinks.
    const QRect flowed = memo->fontMetrics().boundingRect(QRect(0, 0, memo->width(), 1000), Qt::TextWordWrap, text);
    memo->resize(memo->width(), std::min(memo->height(), flowed.height() + 2));
    // The notice only moves down, to 3 px below the memo, never above its starting y of 292.
    Notice->move(Notice->x(), std::max(Notice->y(), memo->geometry().bottom() + 3));
}

}  // namespace

void AddRightsNotice(QWidget* Page, QWidget* Window, const QString& ProgramFolder) {
    // A process that has the rights creates no restart object and leaves the environment variable
    // as it is.
    if (common::HasAdministratorRights()) return;
    auto* restart = new common::TRightsRestart(Window, ProgramFolder, QStringLiteral("fvnwriter"));
    // Started from the menu where the rights could not be had: the launcher says why.
    const QString refused = qEnvironmentVariable("FERROVANE_RIGHTS_REFUSED").trimmed();
    // Removing the variable here means any process started later does not inherit the reason.
    qunsetenv("FERROVANE_RIGHTS_REFUSED");  // not for the programs this one starts

    auto* notice = new QLabel(Page);
    notice->setObjectName(QStringLiteral("txtNeedsRights"));
    notice->setWordWrap(true);
    notice->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont bold = notice->font();
    bold.setBold(true);
    notice->setFont(bold);
    QPalette red = notice->palette();
    red.setColor(QPalette::WindowText, QColor(0xB0, 0x00, 0x00));
    notice->setPalette(red);
    // The fixed place in page pixels is only a starting point; MakeRoomAbove may push the notice
    // lower.
    notice->setGeometry(16, 292, 400, 34);
    MakeRoomAbove(Page, notice);
    if (!restart->Available()) {
        QString text = QStringLiteral("Marking needs administrator rights. Start Quillmore Ferrovane as root.");
        if (!refused.isEmpty()) text += QStringLiteral(" Not granted: ") + refused;
        notice->setText(text);
        return;
    }
    notice->setText(NoticeText(refused));

    auto* button = new QPushButton(QStringLiteral("Restart with administrator rights"), Page);
    button->setObjectName(QStringLiteral("cmdRestartWithRights"));
    button->setAutoDefault(false);
    button->setGeometry(206, 331, 210, 25);
    // A non-empty reason replaces the notice text; the error box is shown in every case.
    restart->OnRefused = [Window, notice](const QString& Reason) {
        QString text = QStringLiteral("Quillmore Ferrovane was not started with administrator rights");
        text += Reason.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + Reason;
        text += QStringLiteral("\n\nWithout them, drives whose root folder you may not write to cannot be marked.");
        if (!Reason.isEmpty()) notice->setText(NoticeText(Reason));
        MessageBox(Window, QApplication::applicationName(), text, QMessageBox::Critical, QMessageBox::Ok);
    };
    // With restart as the context object, the connection ends when the restart object is
    // destroyed.
    QObject::connect(button, &QPushButton::clicked, restart, [restart, Window] {
        if (!restart->Start())
            MessageBox(Window, QApplication::applicationName(),
                       QStringLiteral("The launcher \"ferrovane-launch\" could not be started."), QMessageBox::Critical,
                       QMessageBox::Ok);
    });
}

}  // namespace writer
