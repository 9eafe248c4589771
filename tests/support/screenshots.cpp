// Takes a PNG of each page of the main window, optionally connected to a port, after a
// given number of seconds: vandrel-screenshots OUTDIR SECONDS [PORT] [ACTION...]
// Actions run before the wait: "discharge-after:S" presses "Разряд" S seconds in;
// "shared" switches to "Общие настройки"; "colour-dialog" also takes the line-colour dialog;
// "tooltip0" adds page1-tooltip0.png: the live page with the tooltip of the connection
// panel drawn where it appears; "tooltip-bars" adds page1-tooltip-bars.png, the same with
// the tooltip of the live pair bars (the pairs' resistances); "report-dialog" adds
// report-dialog.png, the report dialog of the loaded log; "earlier" runs the earlier edition;
// "load:FILE" loads a cycle log on the history page, which starts its play-back;
// "residual" switches the history bars to residual capacities; "qt-dialogs" adds
// open-dialog.png and message-box.png, Qt's own dialogs as the program shows them;
// "flat" unchecks both "3D" boxes; "port-list" adds page3-port-list.png, the settings
// page with the port list open and a long adapter name in it; "events" adds
// page2-events-tooltip.png, the history page with the tooltip of «События…», and
// events.png, the window its click opens; "server-dialog" adds server-dialog.png, the
// book's server dialog filled in, and server-dialog-result.png, the same after
// «Проверить» against a port where no server listens.
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>
#include <algorithm>

#include "app/application.h"
#include "app/program.h"
#include "book/server_dialog.h"
#include "platform/widgets/message_box.h"

namespace {

// Page `page` with the tooltip of `anchor` drawn where it appears, over `at` of the anchor, kept
// inside the window.
void SaveWithToolTip(Program& program, int page, QWidget* anchor, QPoint at, const QString& tip,
                     const QString& file) {
    TForm1& form = program.form;
    form.PageControl1->setCurrentIndex(page);
    QPixmap shot = form.grab();
    if (!tip.isEmpty()) {
        QToolTip::showText(anchor->mapToGlobal(at), tip, anchor);
        QApplication::processEvents();
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->inherits("QTipLabel") && top->isVisible()) {
                QPixmap label = top->grab();
                QPainter painter(&shot);
                QPoint where = anchor->mapTo(&form, at);
                // Above the point when it would run off the bottom of the window.
                if (where.y() + label.height() > shot.height())
                    where.ry() -= label.height() + 2;
                where.setX(std::min(where.x(), form.width() - label.width()));
                painter.drawPixmap(where, label);
            }
        }
        QToolTip::hideText();
    }
    shot.save(file);
}

// Saves the modal window that the caller is about to open, then closes it.
void SaveNextModal(const QString& file) {
    QTimer::singleShot(200, [file] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        modal->grab().save(file);
        modal->close();
    });
}

void SaveQtDialogs(Program& program, const QString& out) {
    QFileDialog* open = program.form.OpenDialog1;
    open->show();
    QApplication::processEvents();
    open->grab().save(out + "/open-dialog.png");
    open->hide();
    SaveNextModal(out + "/message-box.png");
    ShowMessage(&program.form, " - это не число");
}

// The settings page with its port list open over it, as the screen shows both.
void SaveOpenPortList(Program& program, const QString& file) {
    TForm1& form = program.form;
    QComboBox* ports = form.ComboBox[1];
    ports->addItem("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    ports->setCurrentIndex(ports->count() - 1);
    form.PageControl1->setCurrentIndex(2);
    ports->showPopup();
    QApplication::processEvents();
    QPixmap shot = form.grab();
    QWidget* list = ports->view()->window();
    QPainter painter(&shot);
    painter.drawPixmap(form.mapFromGlobal(list->mapToGlobal(QPoint(0, 0))), list->grab());
    painter.end();
    shot.save(file);
    ports->hidePopup();
}

void SaveServerDialog(Program& program, const QString& out) {
    book::ServerSettings s;
    s.host = "127.0.0.1";
    s.port = 1;
    s.database = "vandrel";
    s.user = "bench";
    s.tlsMode = "verify-full";
    s.caFile = "/etc/ssl/certs/masterskaya-ca.crt";
    ServerDialog dialog(s, "secret", {}, &program.form);
    dialog.show();
    QApplication::processEvents();
    dialog.grab().save(out + "/server-dialog.png");
    auto* check = dialog.findChild<QPushButton*>("ServerCheckButton");
    check->click();
    QElapsedTimer waited;
    waited.start();
    while (!check->isEnabled() && waited.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    QApplication::processEvents();
    dialog.grab().save(out + "/server-dialog-result.png");
}

}  // namespace

int main(int argc, char* argv[]) {
    // The program's own application object: its fonts and Russian texts for Qt's dialogs.
    Application app(argc, argv);
    QStringList args = QStringList{"vandrel-screenshots"} + app.arguments;
    if (args.size() < 3)
        return 2;
    QString out = args[1];
    int seconds = args[2].toInt();
    QStringList programArgs;
    if (args.size() > 3)
        programArgs << args[3] << "1";
    Program::Options options;
    if (args.mid(4).contains("earlier"))
        options.edition = Edition::Earlier;
    Program program(programArgs, options);
    program.form.show();
    bool colourDialog = false;
    bool panelToolTip = false;
    bool qtDialogs = false;
    bool portList = false;
    bool barsToolTip = false;
    bool reportDialog = false;
    bool events = false;
    bool serverDialog = false;
    for (int i = 4; i < args.size(); ++i) {
        if (args[i] == "shared")
            program.form.RadioButton[1]->click();
        colourDialog = colourDialog || args[i] == "colour-dialog";
        panelToolTip = panelToolTip || args[i] == "tooltip0";
        qtDialogs = qtDialogs || args[i] == "qt-dialogs";
        barsToolTip = barsToolTip || args[i] == "tooltip-bars";
        reportDialog = reportDialog || args[i] == "report-dialog";
        events = events || args[i] == "events";
        if (args[i].startsWith("discharge-after:")) {
            int at = args[i].section(':', 1).toInt();
            QTimer::singleShot(at * 1000, [&] { program.form.Button[2]->click(); });
        } else if (args[i].startsWith("load:")) {
            program.loader.LoadFile(args[i].section(':', 1));
        } else if (args[i] == "residual") {
            program.form.RadioButton[4]->click();
        } else if (args[i] == "flat") {
            program.form.CheckBox[24]->click();
            program.form.CheckBox[45]->click();
        }
        portList = portList || args[i] == "port-list";
        serverDialog = serverDialog || args[i] == "server-dialog";
    }
    QTimer::singleShot(seconds * 1000, [&] {
        QDir().mkpath(out);
        for (int page = 0; page < 3; ++page) {
            program.form.PageControl1->setCurrentIndex(page);
            program.form.grab().save(QString("%1/page%2.png").arg(out).arg(page + 1));
        }
        if (colourDialog) {
            program.form2->show();
            program.form2->grab().save(QString("%1/colour-dialog.png").arg(out));
            program.form2->hide();
        }
        if (panelToolTip) {
            StatusBar* bar = program.form.StatusBar1;
            SaveWithToolTip(program, 0, bar, QPoint(8, 0), bar->PanelToolTip(0),
                            out + "/page1-tooltip0.png");
        }
        if (barsToolTip) {
            Chart* bars = program.form.Chart1();
            SaveWithToolTip(program, 0, bars, QPoint(120, 60), bars->toolTip(),
                            out + "/page1-tooltip-bars.png");
        }
        if (reportDialog) {
            SaveNextModal(out + "/report-dialog.png");
            program.form.ReportButton->click();
        }
        if (events && program.form.JournalButton) {
            QPushButton* button = program.form.JournalButton;
            SaveWithToolTip(program, 1, button, QPoint(8, 0), button->toolTip(),
                            out + "/page2-events-tooltip.png");
            button->click();
            QApplication::processEvents();
            program.journalView.Window()->grab().save(out + "/events.png");
        }
        if (qtDialogs)
            SaveQtDialogs(program, out);
        if (portList)
            SaveOpenPortList(program, out + "/page3-port-list.png");
        if (serverDialog)
            SaveServerDialog(program, out);
        QApplication::quit();
    });
    return QApplication::exec();
}
