// The inspector without administrator rights: a drive it cannot read comes with the offer to
// restart with them; with rights, the error stays as it was. Offscreen, over a drive of the
// test's own that has no device to read.
#include <QtTest>

#include "TestDrives.h"
#include "common/AdministratorRights.h"
#include "inspector/FormMain.h"
#include "inspector/HexView.h"
#include "inspector/UserPrompts.h"

using namespace testsupport;
using inspector::TUserPrompts;

class InspectorRightsTest : public QObject {
    Q_OBJECT

    struct TShown {
        QMessageBox::Icon Icon;
        QString Text;
        QMessageBox::StandardButtons Buttons;
    };

private slots:
    void unreadableDriveOffersARestartOnlyWithoutRights_data() {
        QTest::addColumn<bool>("hasRights");
        QTest::newRow("without rights: offered") << false;
        QTest::newRow("with rights: the plain error") << true;
    }
    void unreadableDriveOffersARestartOnlyWithoutRights() {
        QFETCH(bool, hasRights);
        std::vector<TShown> shown;
        TUserPrompts::SetMessageHandler([&](QWidget*, QMessageBox::Icon icon, const QString&, const QString& text,
                                            QMessageBox::StandardButtons buttons) {
            shown.push_back({icon, text, buttons});
            return buttons.testFlag(QMessageBox::No) ? QMessageBox::No : QMessageBox::Ok;  // never restarts here
        });
        TTestDrives drives(std::vector<TDriveSpec>{{'C', platform::DRIVE_FIXED, 0}});
        common::TScopedAdministratorRights rights(hasRights);
        {
            inspector::TfrmMain window(drives.Double());  // opens C:, which has no device
            QVERIFY(!shown.empty());
            const TShown& first = shown.front();
            QVERIFY2(first.Text.startsWith(QStringLiteral("Error reading drive C:")), qPrintable(first.Text));
            const QString offer = QStringLiteral("Reading raw sectors needs administrator rights. Restart Ferrovane Diskloupe with them?");
            if (hasRights) {
                QCOMPARE(first.Icon, QMessageBox::Critical);
                QVERIFY(!first.Text.contains(offer));
            } else {
                QCOMPARE(first.Icon, QMessageBox::Question);
                QCOMPARE(first.Buttons, QMessageBox::StandardButtons(QMessageBox::Yes | QMessageBox::No));
                QVERIFY2(first.Text.endsWith(offer), qPrintable(first.Text));
            }
            QVERIFY(!window.HasDrive());  // No: the window goes on without a drive
            // ... and says why where the bytes would be, for as long as no drive is open.
            QVERIFY(window.TheHexViewer->Notice().startsWith(QStringLiteral("Error reading drive C:")));
            QCOMPARE(window.TheHexViewer->Notice().contains(QStringLiteral("needs administrator rights")), !hasRights);
        }
        TUserPrompts::SetMessageHandler({});
    }

    // Opened from the menu where the rights could not be had: the reason is told at once and
    // stays in the window, without asking again for what was just refused.
    void openedFromTheMenuWithoutRightsTellsWhy() {
        std::vector<TShown> shown;
        TUserPrompts::SetMessageHandler([&](QWidget*, QMessageBox::Icon icon, const QString&, const QString& text,
                                            QMessageBox::StandardButtons buttons) {
            shown.push_back({icon, text, buttons});
            return QMessageBox::Ok;
        });
        TTestDrives drives(std::vector<TDriveSpec>{{'C', platform::DRIVE_FIXED, 0}});
        common::TScopedAdministratorRights rights(false);
        qputenv("FERROVANE_RIGHTS_REFUSED", "No authentication agent found.");
        {
            inspector::TfrmMain window(drives.Double());
            QCOMPARE(shown.size(), size_t{1});
            QCOMPARE(shown[0].Icon, QMessageBox::Critical);
            QCOMPARE(shown[0].Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
            QVERIFY2(shown[0].Text.endsWith(QStringLiteral("Administrator rights were not granted: No authentication agent found.")),
                     qPrintable(shown[0].Text));
            QVERIFY(window.TheHexViewer->Notice().endsWith(
                QStringLiteral("Administrator rights were not granted: No authentication agent found.")));
            QVERIFY(!qEnvironmentVariableIsSet("FERROVANE_RIGHTS_REFUSED"));
        }
        TUserPrompts::SetMessageHandler({});
    }
};

QTEST_MAIN(InspectorRightsTest)
#include "InspectorRightsTest.moc"
