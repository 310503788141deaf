#include "writer/RightsNotice.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include "common/AdministratorRights.h"
#include "common/RightsRestart.h"
#include "writer/MessageBoxes.h"

namespace writer {

void AddRightsNotice(QWidget* Page, QWidget* Window, const QString& ProgramFolder) {
    if (common::HasAdministratorRights()) return;
    auto* restart = new common::TRightsRestart(Window, ProgramFolder, QStringLiteral("fvnwriter"));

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
    if (!restart->Available()) {
        notice->setText(QStringLiteral("Marking needs administrator rights. Start Quillmore Ferrovane as root."));
        notice->setGeometry(16, 305, 400, 31);
        return;
    }
    notice->setText(QStringLiteral("Marking needs administrator rights."));
    notice->setGeometry(16, 308, 400, 20);

    auto* button = new QPushButton(QStringLiteral("Restart with administrator rights"), Page);
    button->setObjectName(QStringLiteral("cmdRestartWithRights"));
    button->setAutoDefault(false);
    button->setGeometry(206, 331, 210, 25);
    restart->OnRefused = [Window] {
        MessageBox(Window, QApplication::applicationName(),
                   QStringLiteral("Quillmore Ferrovane was not started with administrator rights.\n\n"
                                  "Without them, drives whose root folder you may not write to cannot be marked."),
                   QMessageBox::Critical, QMessageBox::Ok);
    };
    QObject::connect(button, &QPushButton::clicked, restart, [restart, Window] {
        if (!restart->Start())
            MessageBox(Window, QApplication::applicationName(),
                       QStringLiteral("The launcher \"ferrovane-launch\" could not be started."), QMessageBox::Critical,
                       QMessageBox::Ok);
    });
}

}  // namespace writer
