/*
 * Checks the program as it stands just after construction: which port the port box selects (from
 * the arguments or the stored settings), the caption, the default field texts, the runtime state,
 * the window layout, the status panel texts and the --help and --version answers. Start builds a
 * fresh Program for each test, with timers off and the default log folder. The stored-port test
 * clears the desktop settings before and after it, so its choices do not carry into the tests that
 * expect "COM2".
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>

#include <QAbstractItemView>

#include "app/application.h"
#include "app/program.h"
#include "app/user_settings.h"
#include "support/helpers.h"

namespace {

std::unique_ptr<Program> Start(const QStringList& arguments) {
    // Timers are off, so nothing polls a port while a test looks at the window.
    return std::make_unique<Program>(arguments, Program::Options{false, {}});
}

// The designed items come first; serial devices found on this machine follow them.
int DesignPortCount(const Program&) {
    // The program itself is not consulted: the count is 16 design items plus the devices found
    // now, so it changes with the machine the test runs on.
    return 16 + static_cast<int>(DetectedSerialDevices().size());
}

}  // namespace

TEST(Startup, NoArgumentsKeepsCom2AndTheCaption) {
    auto p = Start({});
    EXPECT_EQ(p->form.ComboBox[1]->currentText(), "COM2");
    EXPECT_EQ(p->form.ComboBox[1]->count(), DesignPortCount(*p));
    EXPECT_EQ(p->form.windowTitle(), "Анализатор высоковольтных батарей");
}

TEST(Startup, FirstArgumentSelectsOrAppendsThePort) {
    struct Case {
        QString argument;
        bool appended;
    } cases[] = {
        {"COM5", false}, {"COM40", false}, {"COM21", true}, {"com5", true}, {"/dev/pts/9", true}};
    for (const Case& c : cases) {
        auto p = Start({c.argument});
        QComboBox* ports = p->form.ComboBox[1];
        EXPECT_EQ(ports->currentText(), c.argument);
        EXPECT_EQ(ports->count(), DesignPortCount(*p) + (c.appended ? 1 : 0))
            << c.argument.toStdString();
        if (c.appended) {
            // An added item goes last and becomes the selection.
            EXPECT_EQ(ports->currentIndex(), ports->count() - 1);
        }
        EXPECT_EQ(p->state.PortHandle, NullPortHandle) << "selecting is not a change of port";
    }
}

// A start from the menu has no argument: it opens the port the user chose last, which the
// desktop's settings keep; an argument always wins, and the earlier edition keeps "COM2".
TEST(Startup, WithoutArgumentsThePortLastChosenIsSelectedAgain) {
    UserSettings().clear();
    // With the settings cleared, the design default stands.
    EXPECT_EQ(Start({})->form.ComboBox[1]->currentText(), "COM2") << "nothing chosen yet";
    for (const QString& chosen : {QString("COM5"), QString("/dev/ttyUSB7")}) {
        auto first = Start({});
        QComboBox* ports = first->form.ComboBox[1];
        // Ports missing from the list, such as a device path, are added first so they can be
        // selected.
        if (ports->findText(chosen) < 0)
            ports->addItem(chosen);
        ports->setCurrentIndex(ports->findText(chosen));
        // The change handler is called by hand, because a change made from code does not go
        // through the user's path; the choice is expected to be stored after it.
        first->link.ComboBox1Change();
        // The first program is destroyed before the next start, so the selection there can only
        // come from the stored settings.
        first.reset();
        EXPECT_EQ(Start({})->form.ComboBox[1]->currentText(), chosen);
        EXPECT_EQ(Start({"COM3"})->form.ComboBox[1]->currentText(), "COM3");
        // The earlier edition keeps "COM2" even though a choice is stored.
        Program earlier(
            {},
            Program::Options{.startTimers = false, .logFolder = {}, .edition = Edition::Earlier});
        EXPECT_EQ(earlier.form.ComboBox[1]->currentText(), "COM2");
    }
    UserSettings().clear();
}

// The box keeps its design width; its list is as wide as its longest item, and the
// tooltip holds the whole choice.
TEST(Startup, PortListShowsWholeDeviceNames) {
    auto p = Start({});
    QComboBox* ports = p->form.ComboBox[1];
    const QString name = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    ports->addItem(name);
    ports->setCurrentIndex(ports->count() - 1);
    EXPECT_EQ(ports->geometry(), QRect(800, 36, 113, 28));
    // The list's minimum width is larger than the name's pixel width, so the long device path is
    // shown whole in the open list while the box keeps its width.
    EXPECT_GT(ports->view()->minimumWidth(), ports->view()->fontMetrics().horizontalAdvance(name));
    EXPECT_EQ(ports->toolTip(), name);
    ports->setCurrentIndex(0);
    // The tooltip follows the current item, not the longest one.
    EXPECT_EQ(ports->toolTip(), "COM1");
}

// The value labels of the curve charts stand right of the range fields and their arrows,
// three digits wide, so a lower bound of 21 reads "21", not "1".
TEST(Startup, RangeFieldsLeaveTheCurveChartsLabelsUncovered) {
    auto p = Start({});
    for (auto [chart, fromArrows] :
         {std::pair{p->form.Chart3(), 8}, std::pair{p->form.ChartN[6], 3}}) {
        // The labels are measured at 11 pixels, not bold, with "100" as the widest three-digit
        // text.
        QFont labels = chart->font();
        labels.setPixelSize(11);
        labels.setBold(false);
        int widest = QFontMetrics(labels).horizontalAdvance("100");
        int arrows = p->form.UpDownN[fromArrows]->geometry().right();
        // Both the 3D and the flat drawing are checked, because the plot area's left edge depends
        // on view3D.
        for (bool view3D : {true, false}) {
            chart->view3D = view3D;
            // The label's right edge is the plot's left minus a 5-pixel gap; its left edge is that
            // minus the label width, and it must still lie right of the arrows.
            EXPECT_GT(chart->PlotRect().left() - 5 - widest, arrows)
                << chart->objectName().toStdString();
        }
    }
}

TEST(Startup, SecondArgumentGoesIntoTheCaption) {
    auto p = Start({"COM3", "2", "ignored"});
    // Only the second argument reaches the caption; the third is ignored.
    EXPECT_EQ(p->form.windowTitle(), "Анализатор высоковольтных батарей № 2");
}

TEST(Startup, ThresholdFieldsShowTheDefaultsInTheLocalesSeparator) {
    auto p = Start({});
    // Edit2 to Edit8, in order; LocalQ writes each expected text with the locale's separator.
    const char* expected[] = {"17,2", "11,2", "6500", "3500", "60", "1", "0,5"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(p->form.Edit[2 + i]->text(), LocalQ(expected[i])) << "Edit" << 2 + i;
    }
    const std::pair<int, const char*> design[] = {{20, "342"}, {21, "260"}, {22, "8,55"},
                                                  {23, "2"},   {24, "6,5"}, {25, "2"},
                                                  {26, "0,8"}, {30, "13"}};
    for (auto [edit, text] : design)
        EXPECT_EQ(p->form.Edit[edit]->text(), LocalQ(text)) << "Edit" << edit;
}

TEST(Startup, StartValuesOfTheRuntimeState) {
    auto p = Start({});
    const RuntimeState& s = p->state;
    EXPECT_EQ(s.LinkMode, "work");
    EXPECT_EQ(s.PairCount, 20);
    EXPECT_EQ(s.SensorCount, 4);
    EXPECT_EQ(s.LayoutPairCount, 1);
    EXPECT_EQ(s.MaxTotalVoltage, 0);
    EXPECT_EQ(s.MinTotalVoltage, 0);
    EXPECT_EQ(s.InternalCurrent, -1);
    EXPECT_EQ(s.DutyLevel, 9);
    EXPECT_EQ(s.MaxPairVoltage, 17.2f);
    EXPECT_EQ(s.MinChargeCurrent, 0.5f);
    EXPECT_EQ(s.BelowAverageMargin, 0.8f);
    EXPECT_EQ(s.PortHandle, NullPortHandle);
    // Pairs 1 to 20 start shown, stop-checked and counted in the total.
    for (int k = 1; k <= 20; ++k) {
        EXPECT_TRUE(s.PairShownLive[k] && s.PairStopEnabled[k] && s.PairInTotal[k]) << k;
    }
    EXPECT_NE(s.LogLineStore, nullptr);
    EXPECT_EQ(p->form.StatusBar1->PanelText(0), "Нет подключения");
}

TEST(Startup, WindowLayoutFollowsTheDesign) {
    auto p = Start({});
    TForm1& f = p->form;
    EXPECT_EQ(f.size(), QSize(1089, 585));
    // Equal minimum and maximum sizes fix the window's size.
    EXPECT_EQ(f.minimumSize(), f.maximumSize()) << "not resizable";
    EXPECT_FALSE(f.windowFlags() & Qt::WindowMaximizeButtonHint);
    ASSERT_EQ(f.PageControl1->count(), 3);
    EXPECT_EQ(f.PageControl1->tabText(0), "Работа с батареей");
    EXPECT_EQ(f.PageControl1->tabText(1), "История");
    EXPECT_EQ(f.PageControl1->tabText(2), "Настройки");
    EXPECT_EQ(f.PageControl1->currentIndex(), 0);
    EXPECT_EQ(f.Panel1->geometry(), QRect(689, 0, 403, 27));
    EXPECT_EQ(f.Button[2]->geometry(), QRect(8, 8, 169, 25));
    EXPECT_EQ(f.Button[5]->geometry(), QRect(184, 8, 89, 25));
    EXPECT_EQ(f.Button[4]->geometry(), QRect(280, 8, 161, 25));
    EXPECT_EQ(f.Chart1()->geometry(), QRect(0, 40, 441, 489));
    EXPECT_EQ(f.Chart3()->geometry(), QRect(448, 128, 633, 401));
    EXPECT_EQ(f.ComboBox[1]->geometry(), QRect(800, 36, 113, 28));
    EXPECT_EQ(f.Chart1()->title, "Напряжения на парах, В");
    EXPECT_EQ(f.Chart2()->title, "Температура с датчиков");
    EXPECT_EQ(f.Chart3()->title, "График изменения напряжений");
    EXPECT_EQ(f.CheckBox[11]->text(), "5") << "pairs 5 to 8 run in reverse box order";
    EXPECT_EQ(f.CheckBox[8]->text(), "8");
    for (QWidget* hidden :
         {static_cast<QWidget*>(f.Label[23]), static_cast<QWidget*>(f.ScrollBar[3]),
          static_cast<QWidget*>(f.ComboBox[3]), static_cast<QWidget*>(f.Button[8]),
          static_cast<QWidget*>(f.GroupBox[1]), static_cast<QWidget*>(f.GroupBox[2]),
          static_cast<QWidget*>(f.Label[19])}) {
        EXPECT_TRUE(hidden->isHidden()) << hidden->objectName().toStdString();
    }
    EXPECT_FALSE(f.CheckBox[1]->isEnabled());
    EXPECT_FALSE(f.Label[5]->isEnabled());
    EXPECT_EQ(f.Edit[1]->maxLength(), 254);
    EXPECT_EQ(f.Timer1.interval(), 200);
    EXPECT_EQ(f.Timer2.interval(), 100);
    EXPECT_EQ(f.Timer3.interval(), 10);
    EXPECT_EQ(f.Timer4.interval(), 1000);
    EXPECT_TRUE(f.RadioButton[2]->isChecked());
    EXPECT_EQ(f.Chart1()->bottomAxis.maximum, 22);
    EXPECT_FALSE(f.Chart1()->bottomAxis.automatic);
    EXPECT_EQ(f.Chart3()->leftAxis.maximum, 22);
    EXPECT_EQ(p->form2->windowTitle(), "Цвет линии");
    EXPECT_TRUE(p->form2->isHidden());
}

TEST(Startup, ClosingWithNothingOpenOnlyReleasesTheStore) {
    auto p = Start({});
    // With no port and no log open, closing only frees the line store; the port handle and log
    // handle keep their empty values.
    p->FormClose();
    EXPECT_EQ(p->state.LogLineStore, nullptr);
    EXPECT_EQ(p->state.PortHandle, NullPortHandle);
    EXPECT_EQ(p->state.LogFileHandle, 0);
}

TEST(Startup, EveryStatusTextFitsItsPanel) {
    auto p = Start({});
    p->form.show();  // the page lays its status bar out at its real width
    StatusBar* bar = p->form.StatusBar1;
    const std::pair<int, QString> texts[] = {
        {0, "Нет подключения"},
        {0, "HV Battery ECU не подключён"},
        {0, "Не удалось установить тайм-ауты"},
        {0, "Подключен ECU Prius"},
        {0, "Подключен ECU Fielder"},
        {0, "Подключен ECU GS450h"},
        {0, "Подключен ECU NX300h"},
        {0, "Подключен ECU Camry"},
        {0, "Подключен ECU Crown"},
        {0, "Подключен ECU Akva"},
        {1, "Остановлен"},
        {1, "Идет разряд"},
        {1, "Идет заряд"},
        {2, "Всего принято 9999999999 байт"},
        {2, "Всего принято 2147483647 байт"},
        {3, "LOG-файл: CH 2026.12.31 235959.log"},
    };
    // The log panel's own tooltip names the log folder.
    QString folder = "Папка LOG-файлов: " + QDir::toNativeSeparators(p->log.Folder());
    // Each text must be shown whole in its panel; only panel 3 has a tooltip, the log folder's.
    for (const auto& [panel, text] : texts) {
        bar->SetPanelText(panel, text);
        EXPECT_EQ(bar->PanelShownText(panel).toStdString(), text.toStdString());
        EXPECT_EQ(bar->PanelToolTip(panel), panel == 3 ? folder : "") << text.toStdString();
    }

    // A text that can be longer than its panel is cut and shown whole in the tooltip,
    // above a tooltip of the panel's own.
    QString path = "LOG-файл: " + QString(300, 'x') + ".log";
    // A 300-character path is longer than any panel, so it must be cut.
    bar->SetPanelText(3, path);
    EXPECT_TRUE(bar->PanelShownText(3).endsWith("…"));
    EXPECT_EQ(bar->PanelText(3), path);
    // The whole text stands above the panel's own tooltip, with a line break between them.
    EXPECT_EQ(bar->PanelToolTip(3), path + "\n" + folder);
    bar->SetPanelToolTip(3, "");
    // With the panel's own tooltip cleared, only the whole text remains.
    EXPECT_EQ(bar->PanelToolTip(3), path);
    bar->SetPanelText(3, "LOG-файл: DC.log");
    // A text that fits is not cut, and with no tooltip of its own the panel then has none.
    EXPECT_EQ(bar->PanelToolTip(3), "");
}

TEST(Startup, CaptionsAndMarksKeepClearOfTheirNeighbours) {
    auto p = Start({});
    TForm1& f = p->form;
    // caption, and the field that follows it on its row
    std::vector<std::pair<int, int>> rows = {{35, 22}, {36, 24}, {44, 26}};
    // Label9 to Label15 are the captions of Edit2 to Edit8.
    for (int i = 0; i < 7; ++i)
        rows.push_back({9 + i, 2 + i});
    for (auto [label, edit] : rows) {
        QLabel* caption = f.Label[label];
        // The caption's text ends at its x plus the text's pixel width, which must come before the
        // field's left edge.
        EXPECT_LT(caption->x() + caption->fontMetrics().horizontalAdvance(caption->text()),
                  f.Edit[edit]->x())
            << caption->text().toStdString();
    }

    // "I -" lies under the total-voltage bars.
    const QObjectList& order = f.TabSheet1->children();  // bottom to top
    // Children are listed bottom to top, so an earlier index means Label18 is drawn under Chart4.
    EXPECT_LT(order.indexOf(f.Label[18]), order.indexOf(f.Chart4()));

    // The axis labels of the voltage curves stand right of the range fields and arrows.
    for (auto [chart, arrows] :
         {std::pair{f.Chart3(), f.UpDownN[8]}, std::pair{f.ChartN[6], f.UpDownN[3]}})
        EXPECT_GT(chart->leftMargin - 5, arrows->geometry().right() + 2);
}

// "--help" and "--version" alone print and end the program; anything else is a port and a
// caption as before, a port named "--help" beside a caption included.
TEST(Startup, HelpAndVersionAnswerAloneAndNothingElseDoes) {
    using Info = std::optional<std::string>;
    // The usage line names the program the edition runs as.
    EXPECT_TRUE(InformationFor({"--help"}, Edition::Current)
                    ->starts_with("Использование: vandrel [ПОРТ [НОМЕР]]\n"));
    EXPECT_TRUE(InformationFor({"--help"}, Edition::Earlier)
                    ->starts_with("Использование: vandrel-earlier [ПОРТ [НОМЕР]]\n"));
    Info version = InformationFor({"--version"}, Edition::Current);
    ASSERT_TRUE(version);
    // The version answer is the name and a version of three dot-separated numbers, ending with a
    // newline.
    EXPECT_TRUE(QRegularExpression("^vandrel \\d+\\.\\d+\\.\\d+\n$")
                    .match(QString::fromStdString(*version))
                    .hasMatch())
        << *version;
    // No argument, a port alone, "--help" with a second word, "-h", and "--version" after a port
    // are all a port and a caption, so none of them gets an answer.
    for (const QStringList& arguments :
         {QStringList{}, QStringList{"COM3"}, QStringList{"--help", "7"}, QStringList{"-h"},
          QStringList{"COM3", "--version"}})
        EXPECT_EQ(InformationFor(arguments, Edition::Current), Info())
            << arguments.join(' ').toStdString();
}
