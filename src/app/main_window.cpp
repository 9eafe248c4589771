/*
 * Builds the fixed 1089 by 585 main window in code: three tabbed pages of buttons, fields, check
 * boxes and charts, each widget at a set pixel position and mostly named after its slot in the
 * form's numbered arrays, as Label[20] is "Label20". The constructor runs the page builders, then
 * the hidden groups, the top-right panel, the chart series and the up-downs. Controls the earlier
 * edition lacks are built only when edition is not Edition::Earlier, so under it their pointers
 * stay null. A resize filter keeps the status bars and the history page's buttons at each page's
 * bottom.
 */
#include "app/main_window.h"

#include <QCloseEvent>
#include <QEvent>

#include "platform/numtext/numtext.h"
#include "platform/widgets/whole_items.h"
#include "platform/widgets/widget_group.h"

namespace {

// One width for creating the report button and for moving it in eventFilter, so the button keeps
// its size and its right edge stays 4 pixels inside the page.
constexpr int ReportButtonWidth = 97;

// A negative width makes the widget take its own size hint and only move to (x, y), and h is then
// ignored; otherwise it gets exactly w by h. Returning the widget lets creation, naming and
// placement fit in one assignment.
template <class W>
W* Place(W* widget, const QString& name, int x, int y, int w = -1, int h = -1) {
    widget->setObjectName(name);
    if (w < 0) {
        widget->adjustSize();
        widget->move(x, y);
    } else {
        widget->setGeometry(x, y, w, h);
    }
    return widget;
}

// Labels are placed without a width, so each sizes itself to its text; callers that need a fixed
// width resize afterwards.
QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& text, int x, int y) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);  // labels also show text from files and the device
    return Place(label, name, x, y);
}

// Closes up the letters of a caption until it ends before `right`, the field beside it.
void FitCaption(QLabel* label, int right) {
    // Tries letter spacings of 100%, 98% and so on down to 86%, stopping at the first one at which
    // x plus the size hint width is no greater than right; a caption still too wide at 86% keeps
    // that spacing. A label at 10 with a 180-pixel text ends at 190, inside a right of 194, so the
    // loop never runs and its font is left as it was.
    QFont narrow = label->font();
    for (int spacing = 100; spacing >= 85 && label->x() + label->sizeHint().width() > right;
         spacing -= 2) {
        narrow.setLetterSpacing(QFont::PercentageSpacing, spacing);
        label->setFont(narrow);
    }
    // Resizes the label to the width of its text at the final spacing.
    label->adjustSize();
}

QPushButton* MakeButton(QWidget* parent, const QString& name, const QString& text, int x, int y,
                        int w, int h) {
    return Place(new QPushButton(text, parent), name, x, y, w, h);
}

QLineEdit* MakeEdit(QWidget* parent, const QString& name, const QString& text, int x, int y, int w,
                    int h = 24) {
    return Place(new QLineEdit(text, parent), name, x, y, w, h);
}

// With the default width of -1 the box sizes itself, and the default height of 17 is not used.
QCheckBox* MakeCheck(QWidget* parent, const QString& name, const QString& text, int x, int y,
                     int w = -1, int h = 17) {
    return Place(new QCheckBox(text, parent), name, x, y, w, h);
}

// Messages are 13-pixel text in pure blue, set through the label's WindowText palette colour.
void SetMessageStyle(QLabel* label) {
    QFont f = label->font();
    f.setPixelSize(13);
    label->setFont(f);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, QColor(0, 0, 255));
    label->setPalette(pal);
}

// The design's decimal texts are written with a comma; in a locale with a point they are
// shown with a point, or they would not convert and the layout would never be built.
QString DesignNumber(const char* text) {
    // "0,8" stays "0,8" where the separator is a comma and becomes "0.8" where it is a point.
    QString local = text;
    local.replace(',', QChar(numtext::DecimalSeparator()));
    return local;
}

// The chart gets only its place, size and title here; its series and axes come from BuildSeries.
Chart* MakeChart(QWidget* parent, const QString& name, const QString& title, int x, int y, int w,
                 int h) {
    Chart* chart = Place(new Chart(parent), name, x, y, w, h);
    chart->title = title;
    return chart;
}

}  // namespace

// Maps a pair to the index of its live check box: pairs 5 to 8 run backwards to 11, 10, 9 and 8,
// and every other pair adds 3, so pair 1 gets 4 and pair 20 gets 23. The twenty indices are all
// different and fill 4 to 23, just below the 3D box at 24.
int TForm1::LiveBoxOfPair(int pair) {
    return pair >= 5 && pair <= 8 ? 16 - pair : pair + 3;
}

// The edition is set in the initializer, before the builders run, because they read it to leave
// out the controls the earlier edition lacks.
TForm1::TForm1(Edition windowEdition) : edition(windowEdition) {
    setObjectName("Form1");
    setWindowTitle("Анализатор высоковольтных батарей");
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // Fixed size and no maximize button: every widget below sits at absolute pixel positions meant
    // for this size.
    setFixedSize(1089, 585);
    QFont windowFont("MS Sans Serif");
    windowFont.setPixelSize(16);
    windowFont.setBold(true);
    setFont(windowFont);

    // The tab widget covers the whole window; the pages are added in order, so index 0, the live
    // page, is the one shown first.
    PageControl1 = Place(new QTabWidget(this), "PageControl1", 0, 0, 1089, 585);
    QFont pageFont("Arial");
    pageFont.setPixelSize(16);
    pageFont.setBold(false);
    PageControl1->setFont(pageFont);
    TabSheet1 = new QWidget;
    TabSheet2 = new QWidget;
    TabSheet3 = new QWidget;
    TabSheet1->setObjectName("TabSheet1");
    TabSheet2->setObjectName("TabSheet2");
    TabSheet3->setObjectName("TabSheet3");
    PageControl1->addTab(TabSheet1, "Работа с батареей");
    PageControl1->addTab(TabSheet2, "История");
    PageControl1->addTab(TabSheet3, "Настройки");
    PageControl1->setCurrentIndex(0);
    // Keys typed after a change of page must not reach a field of the page now hidden.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] {
        QWidget* focused = focusWidget();
        if (focused && !focused->isVisible())
            focused->clearFocus();
    });

    // BuildSeries needs the charts the page builders made, and BuildUpDowns needs the range fields
    // they created, so both come after them.
    BuildLivePage();
    BuildHistoryPage();
    BuildSettingsPage();
    BuildHiddenGroups();
    BuildPanel1();
    BuildSeries();
    BuildUpDowns();
    TabSheet1->installEventFilter(this);
    TabSheet2->installEventFilter(this);

    // Shared by the log loader and the firmware update. Its filter stays "*.log"; the
    // user can switch to all files, since a firmware file is rarely a .log.
    OpenDialog1 = new QFileDialog(this);
    OpenDialog1->setObjectName("OpenDialog1");
    OpenDialog1->setNameFilters({"*.log", "Все файлы (*)"});
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog1->setOption(QFileDialog::DontUseNativeDialog);
    // Wide enough for a log's name beside its size, Russian type and date.
    OpenDialog1->resize(820, 480);

    // Only intervals in milliseconds are set here; nothing here starts the timers or connects
    // them.
    Timer1.setInterval(200);
    Timer2.setInterval(100);
    Timer3.setInterval(10);
    Timer4.setInterval(1000);
}

void TForm1::BuildPanel1() {
    // Lies over the right end of the tab row, 689 pixels from the left; raise keeps it above
    // PageControl1, which covers the same spot.
    Panel1 = Place(new QFrame(this), "Panel1", 689, 0, 403, 27);
    Label[20] = MakeLabel(Panel1, "Label20", "Скорость вентиллятора 0", 8, 6);
    SetMessageStyle(Label[20]);
    Label[20]->resize(190, 16);
    ScrollBar[1] = Place(new QScrollBar(Qt::Horizontal, Panel1), "ScrollBar1", 200, 5, 190, 17);
    ScrollBar[1]->setRange(0, 9);
    ScrollBar[1]->setPageStep(1);
    Panel1->raise();
}

void TForm1::BuildLivePage() {
    QWidget* page = TabSheet1;
    Button[2] = MakeButton(page, "Button2", "Разряд", 8, 8, 169, 25);
    Button[5] = MakeButton(page, "Button5", "Стоп", 184, 8, 89, 25);
    Button[4] = MakeButton(page, "Button4", "Заряд", 280, 8, 161, 25);

    ChartN[1] = MakeChart(page, "Chart1", "Напряжения на парах, В", 0, 40, 441, 489);
    // The range fields lie inside the chart itself, at its top corners.
    Label[30] = MakeLabel(Chart1(), "Label30", "от:", 6, 6);
    Edit[13] = MakeEdit(Chart1(), "Edit13", "0", 34, 3, 40, 22);
    Label[31] = MakeLabel(Chart1(), "Label31", "до:", 356, 6);
    Edit[14] = MakeEdit(Chart1(), "Edit14", "22", 384, 3, 40, 22);

    Label[7] = MakeLabel(page, "Label7", "Текущее состояние", 568, 0);
    Label[7]->resize(270, Label[7]->height());

    Label[16] = MakeLabel(page, "Label16", "", 456, 21);
    SetMessageStyle(Label[16]);
    Label[16]->resize(390, 16);

    ChartN[4] = MakeChart(page, "Chart4", "", 448, 40, 393, 81);
    Label[8] = MakeLabel(page, "Label8", "", 458, 67);
    Label[17] = MakeLabel(page, "Label17", "", 717, 67);
    Label[18] = MakeLabel(page, "Label18", "I -", 458, 93);
    Label[18]->stackUnder(Chart4());  // a label lies under the charts, as in the design

    ChartN[2] = MakeChart(page, "Chart2", "Температура с датчиков", 848, 0, 233, 121);
    // Only the three bar charts of live values get the repaint interval; Chart3 is not given one
    // here.
    for (Chart* live : {Chart1(), Chart2(), Chart4()})
        live->SetRepaintInterval(LiveRepaintMs);

    ChartN[3] = MakeChart(page, "Chart3", "График изменения напряжений", 448, 128, 633, 401);
    Chart3()->legendVisible = true;
    // One check box per pair, in a column at x 584 inside Chart3, 16 pixels apart from y 32, so
    // pair 20 sits at 336. The index comes from LiveBoxOfPair, and every box starts checked.
    for (int pair = 1; pair <= 20; ++pair) {
        int n = LiveBoxOfPair(pair);
        CheckBox[n] = MakeCheck(Chart3(), QString("CheckBox%1").arg(n), QString::number(pair), 584,
                                32 + 16 * (pair - 1), 46, 16);
        CheckBox[n]->setChecked(true);
    }
    Label[32] = MakeLabel(Chart3(), "Label32", "до:", 6, 6);
    Edit[15] = MakeEdit(Chart3(), "Edit15", "22", 34, 3, 40, 22);
    CheckBox[24] = MakeCheck(Chart3(), "CheckBox24", "3D", 88, 6, 50, 17);
    CheckBox[24]->setChecked(true);
    Label[33] = MakeLabel(Chart3(), "Label33", "от:", 6, 330);
    Edit[16] = MakeEdit(Chart3(), "Edit16", "0", 34, 327, 40, 22);
    Label[19] = MakeLabel(Chart3(), "Label19", "U=", 200, 6);
    Label[21] = MakeLabel(Chart3(), "Label21", "I=", 300, 6);
    Label[19]->resize(100, Label[19]->height());
    Label[21]->resize(100, Label[21]->height());

    Label[19]->hide();
    Label[21]->hide();

    // This is only the starting geometry; eventFilter moves the bar to the page's bottom on every
    // resize.
    StatusBar1 = new StatusBar(page, {200, 110, 200, 50});
    StatusBar1->setObjectName("StatusBar1");
    StatusBar1->setGeometry(0, 529, 1081, 24);
}

void TForm1::BuildHistoryPage() {
    QWidget* page = TabSheet2;
    BitBtn1 = MakeButton(page, "BitBtn1", "Загрузить log-файл", 8, 8, 185, 25);
    ScrollBar[2] = Place(new QScrollBar(Qt::Horizontal, page), "ScrollBar2", 208, 13, 633, 17);
    ScrollBar[2]->setRange(1, 100);
    ScrollBar[2]->setValue(1);

    ChartN[5] = MakeChart(page, "Chart5", "", 0, 40, 441, 489);
    // These range fields sit at y 27, lower than on Chart1, which leaves the top row for the view
    // switch that BuildResidualControls adds.
    Label[27] = MakeLabel(ChartN[5], "Label27", "от:", 6, 30);
    Edit[9] = MakeEdit(ChartN[5], "Edit9", "0", 34, 27, 40, 22);
    Label[26] = MakeLabel(ChartN[5], "Label26", "до:", 356, 30);
    Edit[10] = MakeEdit(ChartN[5], "Edit10", "22", 384, 27, 40, 22);
    // The earlier edition has no residual capacity view: its controls stay null.
    if (edition != Edition::Earlier)
        BuildResidualControls();

    ChartN[7] = MakeChart(page, "Chart7", "", 448, 40, 393, 81);
    ChartN[8] = MakeChart(page, "Chart8", "Температура с датчиков", 848, 0, 233, 121);
    ChartN[6] = MakeChart(page, "Chart6", "График изменения напряжений", 448, 128, 633, 401);
    ChartN[6]->legendVisible = true;
    for (int pair = 1; pair <= 20; ++pair) {
        // Same layout as on Chart3, with indices from HistoryBoxOfPair instead of LiveBoxOfPair.
        int n = HistoryBoxOfPair(pair);
        CheckBox[n] = MakeCheck(ChartN[6], QString("CheckBox%1").arg(n), QString::number(pair), 584,
                                32 + 16 * (pair - 1), 46, 16);
        CheckBox[n]->setChecked(true);
    }
    Label[29] = MakeLabel(ChartN[6], "Label29", "до:", 6, 6);
    Edit[12] = MakeEdit(ChartN[6], "Edit12", "22", 34, 3, 40, 22);
    CheckBox[45] = MakeCheck(ChartN[6], "CheckBox45", "3D", 88, 6, 50, 17);
    CheckBox[45]->setChecked(true);
    Label[28] = MakeLabel(ChartN[6], "Label28", "от:", 6, 330);
    Edit[11] = MakeEdit(ChartN[6], "Edit11", "0", 34, 327, 40, 22);

    StatusBar2 = new StatusBar(page, {200, 200});
    StatusBar2->setObjectName("StatusBar2");
    StatusBar2->setGeometry(0, 529, 1081, 24);
    // Over the free right end of the status strip.
    if (edition != Edition::Earlier) {
        // The book, journal and report buttons run left to right at 772, 876 and 980. The reserve,
        // 1081 - 772 + 2 = 311, keeps the status bar's panels out from under them, and eventFilter
        // redoes both from the page's real width.
        JournalButton = MakeButton(page, "JournalButton", "События…", 876, 530, 100, 22);
        JournalButton->setEnabled(false);
        ReportButton = MakeButton(page, "ReportButton", "Отчёт…", 980, 530, ReportButtonWidth, 22);
        ReportButton->setEnabled(false);
        ReportButton->setToolTip("Отчёт о батарее по загруженному log-файлу: PDF и CSV");
        BookButton = MakeButton(page, "BookButton", "Картотека…", 772, 530, 100, 22);
        BookButton->setToolTip("Пакеты батарей, их циклы, до и после, модули на замену");
        StatusBar2->SetRightReserve(1081 - 772 + 2);
    }
}

void TForm1::BuildSettingsPage() {
    QWidget* page = TabSheet3;
    Label[1] = MakeLabel(page, "Label1", "Номер порта:", 680, 40);
    ComboBox[1] = Place(new QComboBox(page), "ComboBox1", 800, 36, 113, 28);
    // Items COM1 to COM15, then COM40, so index 1, chosen below, is COM2.
    for (int i = 1; i <= 15; ++i)
        ComboBox[1]->addItem(QString("COM%1").arg(i));
    ComboBox[1]->addItem("COM40");
    ComboBox[1]->setCurrentIndex(1);
    ShowWholeItems(ComboBox[1]);
    // One line between the port choice and the version labels, in the smaller status font.
    PortProblemLine = Place(new QLabel(page), "PortProblemLine", 680, 66, 400, 14);
    PortProblemLine->setTextFormat(Qt::PlainText);
    QFont small = PortProblemLine->font();
    small.setPixelSize(12);
    small.setBold(false);
    PortProblemLine->setFont(small);
    PortProblemLine->setStyleSheet("color: rgb(160, 0, 0)");

    GroupBox[4] =
        Place(new QGroupBox("Условия для остановки", page), "GroupBox4", 47, 16, 514, 361);
    // Filled by BuildStopGroup, which reads edition for its defaults and for its optional row.
    BuildStopGroup(GroupBox[4]);

    GroupBox[6] = Place(new QGroupBox("Uобщ", page), "GroupBox6", 568, 16, 65, 361);
    // The Uобщ pair boxes take indices 66 to 85 (65 plus the pair), right after the stop group's
    // 46 to 65.
    for (int pair = 1; pair <= 20; ++pair) {
        int n = 65 + pair;
        CheckBox[n] = MakeCheck(GroupBox[6], QString("CheckBox%1").arg(n), QString::number(pair), 8,
                                24 + 16 * (pair - 1), 50, 16);
        CheckBox[n]->setChecked(true);
    }

    Label[44] =
        MakeLabel(page, "Label44", "Помечать красным, если меньше среднего на, B:", 86, 396);
    Edit[26] = MakeEdit(page, "Edit26", DesignNumber("0,8"), 426, 393, 60);
    // Narrows the caption, if needed, so it ends at 424, 2 pixels before the field at x 426.
    FitCaption(Label[44], Edit[26]->x() - 2);

    GroupBox[5] = Place(new QGroupBox("Масштаб графиков", page), "GroupBox5", 47, 432, 514, 97);
    RadioButton[1] =
        Place(new QRadioButton("Общие настройки", GroupBox[5]), "RadioButton1", 16, 28, 190, 20);
    RadioButton[2] = Place(new QRadioButton("Раздельные настройки", GroupBox[5]), "RadioButton2",
                           16, 60, 210, 20);
    RadioButton[1]->setChecked(true);
    Label[24] = MakeLabel(GroupBox[5], "Label24", "от, B:", 260, 30);
    Edit[17] = MakeEdit(GroupBox[5], "Edit17", "0", 320, 27, 50);
    Label[25] = MakeLabel(GroupBox[5], "Label25", "до, B:", 260, 62);
    Edit[18] = MakeEdit(GroupBox[5], "Edit18", "22", 320, 59, 50);

    Button[6] = MakeButton(page, "Button6", "Обновление прошивки", 728, 392, 200, 25);
    CGauge1 = Place(new Gauge(page), "CGauge1", 608, 432, 441, 25);
    Label[34] = MakeLabel(page, "Label34", "", 584, 464);
    Label[34]->resize(480, 20);

    Label[23] = MakeLabel(page, "Label23", "Версия прошивки:", 680, 80);
    Label[41] = MakeLabel(page, "Label41", "Аппаратная версия:", 680, 104);
    Label[22] = MakeLabel(page, "Label22", "Скважность 100%", 680, 136);
    // Room for the longest text the program writes into them, as auto-sized labels have.
    Label[23]->resize(380, Label[23]->height());
    Label[41]->resize(380, Label[41]->height());
    Label[22]->resize(200, Label[22]->height());

    ScrollBar[3] = Place(new QScrollBar(Qt::Horizontal, page), "ScrollBar3", 680, 160, 233, 17);
    ScrollBar[3]->setRange(0, 9);
    ScrollBar[3]->setPageStep(1);
    ScrollBar[3]->setValue(9);
    Label[42] = MakeLabel(page, "Label42", "", 680, 184);
    Label[43] = MakeLabel(page, "Label43", "Модель ECU:", 680, 200);
    ComboBox[3] = Place(new QComboBox(page), "ComboBox3", 800, 196, 113, 28);
    // Editable, but typed text is not added to the list.
    ComboBox[3]->setEditable(true);
    ComboBox[3]->setInsertPolicy(QComboBox::NoInsert);
    ComboBox[3]->addItems({"Sai", "GS450h"});
    ComboBox[3]->setCurrentIndex(0);
    Button[8] = MakeButton(page, "Button8", edition == Edition::Earlier ? "Continue" : "Продолжить",
                           940, 392, 130, 25);
    // In the free area under the firmware terminal, which is never shown.
    if (edition != Edition::Earlier) {
        ResumeAfterGlitchBox = MakeCheck(page, "ResumeAfterGlitchBox",
                                         "Продолжать цикл после обрыва связи", 680, 248, 400, 20);
        ResumeAfterGlitchBox->setToolTip(
            "Разряд или заряд, прерванный потерей связи с анализатором, продолжится сам, если "
            "связь вернётся в течение 5 минут с той же моделью ECU и ток батареи в покое; не "
            "чаще раза в минуту. Нажатие любой кнопки цикла отменяет это.");
    }
    Memo2 = Place(new QPlainTextEdit(page), "Memo2", 680, 240, 233, 60);
    Edit[19] = MakeEdit(page, "Edit19", "", 680, 310, 233);
    Button[7] = MakeButton(page, "Button7", "Button7", 680, 340, 100, 25);
    // The firmware terminal and version controls are built but hidden, so the widgets exist for
    // code that writes to them.
    SetVisible({Label[23], Label[41], Label[22], ScrollBar[3], Label[42], Label[43], ComboBox[3],
                Button[8], Memo2, Edit[19], Button[7]},
               false);
    // In the free room under the firmware controls, which stay hidden.
    if (edition != Edition::Earlier) {
        ReportAtEndBox = MakeCheck(page, "ReportAtEndBox", "Записывать отчёт в конце разряда", 680,
                                   274, 400, 20);
        AutostartBox =
            MakeCheck(page, "AutostartBox", "Запускать вместе с сеансом", 680, 300, 400, 20);
        AutostartBox->setToolTip(
            "Программа запустится при входе в систему: после перерыва в питании незавершённый "
            "цикл продолжится сам, если включено «Продолжать цикл после обрыва связи».");
        // Called last, so that PortProblemLine already exists when the book controls copy its font
        // and style.
        BuildBookControls();
    }
}

void TForm1::BuildBookControls() {
    QWidget* page = TabSheet3;
    MakeLabel(page, "PackBoxLabel", "Пакет:", 680, 334);
    PackBox = Place(new QComboBox(page), "PackBox", 735, 330, 200, 24);
    // Editable without insertion: typed text does not join the list of packs.
    PackBox->setEditable(true);
    PackBox->setInsertPolicy(QComboBox::NoInsert);
    PackBox->setToolTip("Батарея, под которой циклы записываются в картотеку; пусто — без пакета");
    NewPackButton = MakeButton(page, "NewPackButton", "Новый пакет…", 940, 330, 140, 24);
    BookProblemLine = Place(new QLabel(page), "BookProblemLine", 680, 358, 400, 14);
    BookProblemLine->setTextFormat(Qt::PlainText);
    BookProblemLine->setFont(PortProblemLine->font());
    BookProblemLine->setStyleSheet(PortProblemLine->styleSheet());
    // Under the firmware update's progress, which leaves two rows free: where the book
    // lives, then the shop and the technician side by side.
    QLabel* place = MakeLabel(page, "BookPlaceLabel", "Картотека:", 680, 494);
    // Starts 8 pixels after its caption and ends at 983, 5 pixels before the server button at 988,
    // so its width follows the caption's. A caption at 680 that is 80 wide gives x 768 and a width
    // of 215.
    BookPlaceBox = Place(new QComboBox(page), "BookPlaceBox", place->x() + place->width() + 8, 490,
                         983 - place->x() - place->width() - 8, 24);
    BookPlaceBox->addItems({"на этом компьютере", "на сервере мастерской"});
    BookPlaceBox->setToolTip(
        "Где программа ведёт картотеку: в файле на этом компьютере или на общем сервере "
        "мастерской (PostgreSQL), куда пишут все стенды");
    BookServerButton = MakeButton(page, "BookServerButton", "Сервер…", 988, 490, 92, 24);
    QLabel* shop = MakeLabel(page, "ShopLabel", "Мастерская:", 680, 522);
    // Each field starts just past its caption's width. The technician field is sized to end at
    // 1080, the right edge it shares with the server and new-pack buttons.
    ShopEdit = MakeEdit(page, "ShopEdit", "", shop->x() + shop->width() + 6, 518, 130);
    ShopEdit->setToolTip("Название мастерской в каждом отчёте; пусто — не указывается");
    QLabel* technician =
        MakeLabel(page, "TechnicianLabel", "Техник:", ShopEdit->x() + ShopEdit->width() + 8, 522);
    const int technicianX = technician->x() + technician->width() + 6;
    TechnicianEdit = MakeEdit(page, "TechnicianEdit", "", technicianX, 518, 1080 - technicianX);
    TechnicianEdit->setToolTip("Техник в каждом отчёте; пусто — не указывается");
}

void TForm1::BuildStopGroup(QGroupBox* group) {
    // Seven rows from y 26, 28 pixels apart, pairing Label9 to Label15 with Edit2 to Edit8; the
    // fields start empty.
    const char* captions[] = {
        "Максимальное напряжение на паре, B:", "Минимальное напряжение на паре, B:",
        "Установленный лимит разряда, мАч:",   "Установленный лимит заряда, мАч:",
        "Максимальная температура, °C:",       "Минимальный ток разряда, A:",
        "Минимальный ток заряда, A:"};
    for (int i = 0; i < 7; ++i) {
        int y = 26 + 28 * i;
        Label[9 + i] = MakeLabel(group, QString("Label%1").arg(9 + i), captions[i], 10, y + 3);
        Edit[2 + i] = MakeEdit(group, QString("Edit%1").arg(2 + i), "", 330, y, 70);
    }
    // The array indices of one total row: its caption, the per-element field, "x", the multiplier
    // field, "x 20 =" and the total field.
    struct TotalRow {
        int label, perElement, times, multiplier, equals, total;
        const char* caption;
        const char* perElementText;
        const char* totalText;
    };
    const bool earlier = edition == Edition::Earlier;
    // The defaults follow the row's arithmetic, per element times multiplier times 20: 8,55 × 2 ×
    // 20 = 342 (8,6 gives 344 in the earlier edition), and 6,5 × 2 × 20 = 260.
    const TotalRow rows[] = {{35, 22, 39, 23, 37, 20, "Максимальное  Uобщ, B:",
                              earlier ? "8,6" : "8,55", earlier ? "344" : "342"},
                             {36, 24, 40, 25, 38, 21, "Минимальное Uобщ, B:", "6,5", "260"}};
    for (int r = 0; r < 2; ++r) {
        const TotalRow& row = rows[r];
        // Rows at y 230 and 260, below the seven limit rows, whose last one starts at 194.
        int y = 230 + 30 * r;
        Label[row.label] =
            MakeLabel(group, QString("Label%1").arg(row.label), row.caption, 10, y + 3);
        Edit[row.perElement] = MakeEdit(group, QString("Edit%1").arg(row.perElement),
                                        DesignNumber(row.perElementText), 196, y, 50);
        Label[row.times] = MakeLabel(group, QString("Label%1").arg(row.times), "x", 250, y + 3);
        Edit[row.multiplier] =
            MakeEdit(group, QString("Edit%1").arg(row.multiplier), "2", 262, y, 28);
        // Runs once the field is placed, so the caption ends 2 pixels before the field's x of 196.
        FitCaption(Label[row.label], Edit[row.perElement]->x() - 2);
        Label[row.equals] =
            MakeLabel(group, QString("Label%1").arg(row.equals), "x 20 =", 294, y + 3);
        Edit[row.total] =
            MakeEdit(group, QString("Edit%1").arg(row.total), row.totalText, 352, y, 60);
    }
    // The earlier edition has no discharge-all option: both controls stay null.
    if (!earlier) {
        CheckBox[86] = MakeCheck(group, "CheckBox86", "Разряжать все пары как минимум до, B:", 10,
                                 300, 320, 20);
        Edit[30] = MakeEdit(group, "Edit30", "13", 330, 298, 70);
    }
    // The stop group's pair boxes take indices 46 to 65, in a column at x 440.
    for (int pair = 1; pair <= 20; ++pair) {
        int n = 45 + pair;
        CheckBox[n] = MakeCheck(group, QString("CheckBox%1").arg(n), QString::number(pair), 440,
                                22 + 16 * (pair - 1), 60, 16);
        CheckBox[n]->setChecked(true);
    }
}

// Built at y 620, below the bottom of the 585-pixel window, and hidden at the end; their widgets
// and connections still exist.
void TForm1::BuildHiddenGroups() {
    QWidget* page = TabSheet3;
    GroupBox[1] = Place(new QGroupBox("Настройки порта", page), "GroupBox1", 47, 620, 300, 130);
    Label[2] = MakeLabel(GroupBox[1], "Label2", "Скорость передачи", 10, 24);
    ComboBox[2] = Place(new QComboBox(GroupBox[1]), "ComboBox2", 170, 20, 110, 28);
    ComboBox[2]->addItems({"110", "300", "600", "1200", "2400", "4800", "9600", "14400", "19200",
                           "38400", "56000", "57600", "115200", "115700", "116000", "120000",
                           "122000", "132000"});
    ComboBox[2]->setCurrentText("57600");
    SpeedButton1 = MakeButton(GroupBox[1], "SpeedButton1", "Открыть порт", 10, 56, 150, 25);
    SpeedButton1->setCheckable(true);
    CheckBox[1] = MakeCheck(GroupBox[1], "CheckBox1", "DTR", 10, 96, 70);
    CheckBox[2] = MakeCheck(GroupBox[1], "CheckBox2", "RTS", 90, 96, 70);

    GroupBox[2] = Place(new QGroupBox("Передача данных", page), "GroupBox2", 360, 620, 400, 200);
    Label[3] = MakeLabel(GroupBox[2], "Label3", "Введите данные для передачи", 10, 24);
    Edit[1] = MakeEdit(GroupBox[2], "Edit1", "", 10, 48, 250);
    Edit[1]->setMaxLength(254);
    Button[1] = MakeButton(GroupBox[2], "Button1", "Передать", 270, 48, 110, 25);
    Button[3] = MakeButton(GroupBox[2], "Button3", "Очистка поля", 270, 80, 110, 25);
    Label[4] = MakeLabel(GroupBox[2], "Label4", "Принятые данные:", 10, 80);
    Memo1 = Place(new QPlainTextEdit(GroupBox[2]), "Memo1", 10, 104, 380, 88);
    QFont memoFont("Courier");
    memoFont.setPixelSize(13);
    memoFont.setBold(true);
    Memo1->setFont(memoFont);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QObject::connect(Button[3], &QPushButton::clicked, Memo1, &QPlainTextEdit::clear);

    GroupBox[3] = Place(new QGroupBox("Запись в файл", page), "GroupBox3", 780, 620, 250, 100);
    CheckBox[3] = MakeCheck(GroupBox[3], "CheckBox3", "Сохранить в файл", 10, 24, 200);
    Label[5] = MakeLabel(GroupBox[3], "Label5", "Имя файла:", 10, 50);
    Label[6] = MakeLabel(GroupBox[3], "Label6", "test.txt", 110, 50);
    // The file name labels are enabled only while saving to a file is checked.
    QObject::connect(CheckBox[3], &QCheckBox::toggled, this, [this](bool on) {
        Label[5]->setEnabled(on);
        Label[6]->setEnabled(on);
    });
    for (int g = 1; g <= 3; ++g)
        GroupBox[g]->hide();
}

void TForm1::BuildResidualControls() {
    RadioButton[3] =
        Place(new QRadioButton("Напряжения на парах, В", ChartN[5]), "RadioButton3", 8, 4, 210, 20);
    RadioButton[4] = Place(new QRadioButton("Остаточная ёмкость, мАЧ", ChartN[5]), "RadioButton4",
                           220, 4, 215, 20);
    RadioButton[3]->setChecked(true);
    // These range fields sit where Edit9 (x 34) and Edit10 (x 384) sit on the same chart, a little
    // wider.
    Edit[28] = MakeEdit(ChartN[5], "Edit28", "0", 34, 27, 56, 22);
    Edit[27] = MakeEdit(ChartN[5], "Edit27", "3500", 370, 27, 56, 22);
    Edit[27]->setReadOnly(true);
    Label[45] =
        MakeLabel(ChartN[5], "Label45", "Расчёт остаточной ёмкости до напряжения, B:", 6, 462);
    Edit[29] = MakeEdit(ChartN[5], "Edit29", "13", 380, 459, 50, 22);
}

void TForm1::BuildUpDowns() {
    // up-down number, its field, and whether the field only changes through the arrows
    const int pairs[12][3] = {{1, 10, 1}, {2, 9, 0},   {3, 11, 0},  {4, 12, 1},
                              {5, 13, 0}, {6, 14, 1},  {7, 15, 1},  {8, 16, 0},
                              {9, 17, 0}, {10, 18, 1}, {11, 27, 1}, {12, 28, 0}};
    // Each up-down is parented to its field's own widget, so it lies in the same chart or group.
    // Voltage fields get 100 and 1 after the 0, and capacity fields get 10000 and 100. The entry
    // {11, 27, 1} makes UpDown11 on Edit27 with 0, 10000 and 100 and leaves Edit27 read-only.
    for (const auto& [number, field, readOnly] : pairs) {
        // The capacity fields Edit27 and Edit28 exist only outside the earlier edition, hence the
        // skip; every other field listed is made by the page builders.
        bool capacity = number >= 11;
        if (capacity && edition == Edition::Earlier)
            continue;  // the residual capacity range of a view the earlier edition lacks
        UpDownN[number] = new UpDown(Edit[field]->parentWidget(), Edit[field], 0,
                                     capacity ? 10000 : 100, capacity ? 100 : 1);
        UpDownN[number]->setObjectName(QString("UpDown%1").arg(number));
        Edit[field]->setReadOnly(readOnly);
    }
}

// Row 0 goes unused by the pair loops, which pass 1 to 20; pair must stay within 0 to 20, the
// table's rows. Pair 1 is red and pair 4 is blue.
QColor DefaultPairColour(int pair) {
    static constexpr int rgb[21][3] = {
        {0, 0, 0},       {255, 0, 0},   {0, 128, 0},    {0, 255, 255}, {0, 0, 255}, {64, 0, 64},
        {128, 128, 128}, {255, 0, 255}, {0, 128, 128},  {255, 128, 0}, {128, 0, 0}, {0, 255, 0},
        {128, 128, 0},   {128, 0, 128}, {64, 128, 128}, {0, 0, 128},   {0, 0, 0},   {255, 128, 128},
        {0, 128, 255},   {128, 255, 0}, {128, 128, 255}};
    return QColor(rgb[pair][0], rgb[pair][1], rgb[pair][2]);
}

void TForm1::BuildSeries() {
    using chart::MarkStyle;
    using chart::SeriesKind;
    // Chart1 holds two horizontal bar series: green bars that show their values, and a red series
    // that starts inactive.
    chart::Series& pairs =
        Chart1()->AddSeries("Series21", SeriesKind::HorizontalBar, QColor(0, 255, 0));
    pairs.marks = MarkStyle::Value;
    pairs.valueFormat = "#,##0.##";
    Chart1()->AddSeries("Series25", SeriesKind::HorizontalBar, QColor(255, 0, 0)).SetActive(false);

    chart::Series& sensors = Chart2()->AddSeries("Series22", SeriesKind::Bar, QColor(0, 0, 255));
    sensors.marks = MarkStyle::Value;
    sensors.valueFormat = "#,##0.#°C";
    Chart2()->leftAxis = {false, 0, 70, true};

    chart::Series& totals =
        Chart4()->AddSeries("Series23", SeriesKind::HorizontalBar, QColor(255, 128, 0));
    // Chart4's bars show labels rather than values and fill 90% of their slot; its left axis is
    // hidden.
    totals.marks = MarkStyle::Label;
    totals.barWidthPercent = 90;
    Chart4()
        ->AddSeries("Series24", SeriesKind::HorizontalBar, QColor(255, 255, 0))
        .SetActive(false);
    Chart4()->bottomAxis = {false, 0, 20, false};
    Chart4()->leftAxis.visible = false;

    // Chart3 and Chart6 get the same 3D line layout: twenty series named "1" to "20" in their
    // default colours, of which only pairs 1 to 10 start active.
    for (Chart* lines : {Chart3(), ChartN[6]}) {
        lines->view3D = true;
        lines->rightMargin = 56;  // room for the column of pair check boxes
        // The axis labels stand right of the range fields and their arrows (which end at
        // 89), three digits wide: the lowest label shares its height with the "от:" field.
        lines->leftMargin = 118;
        for (int pair = 1; pair <= 20; ++pair) {
            lines->AddSeries(QString::number(pair), SeriesKind::Line, DefaultPairColour(pair))
                .SetActive(pair <= 10);
        }
    }
    ChartN[6]->leftAxis = {false, 0, 22, true};

    Chart* history = ChartN[5];
    history->topMargin = 54;  // below the view switch and the range fields
    // Chart5 mirrors Chart1 with one more series, orange residual capacity bars, which start
    // inactive like the red one.
    chart::Series& voltages =
        history->AddSeries("HorizBarSeries1", SeriesKind::HorizontalBar, QColor(0, 255, 0));
    voltages.marks = MarkStyle::Value;
    voltages.valueFormat = "#,##0.##";
    chart::Series& residuals =
        history->AddSeries("Series27", SeriesKind::HorizontalBar, QColor(255, 128, 0));
    residuals.marks = MarkStyle::Value;
    residuals.valueFormat = "#,##0.##";
    residuals.SetActive(false);
    history->AddSeries("Series26", SeriesKind::HorizontalBar, QColor(255, 0, 0)).SetActive(false);

    chart::Series& summary =
        ChartN[7]->AddSeries("HorizBarSeries2", SeriesKind::HorizontalBar, QColor(255, 128, 0));
    summary.marks = MarkStyle::Label;
    summary.barWidthPercent = 90;
    ChartN[7]
        ->AddSeries("HorizBarSeries3", SeriesKind::HorizontalBar, QColor(255, 255, 0))
        .SetActive(false);
    ChartN[7]->bottomAxis = {false, 0, 20, false};
    ChartN[7]->leftAxis.visible = false;

    chart::Series& temperatures =
        ChartN[8]->AddSeries("BarSeries1", SeriesKind::Bar, QColor(0, 0, 255));
    temperatures.marks = MarkStyle::Value;
    temperatures.valueFormat = "#,##0.#°C";
    ChartN[8]->leftAxis = {false, 0, 70, true};
}

// Only TabSheet1 and TabSheet2 are watched; a resize of either puts its status bar in a 24-pixel
// strip at the page's bottom, across the full width.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    // The status bars sit at the bottom of their pages, whatever height the tab row leaves.
    if (event->type() == QEvent::Resize) {
        StatusBar* bar = watched == TabSheet1   ? StatusBar1
                         : watched == TabSheet2 ? StatusBar2
                                                : nullptr;
        auto* page = static_cast<QWidget*>(watched);
        if (bar)
            bar->setGeometry(0, page->height() - 24, page->width(), 24);
        // ReportButton is null in the earlier edition, and the journal and book buttons are made
        // together with it, so this one check covers all three. On a page 1081 wide the report
        // button goes to 980, the journal button to 876 and the book button to 772, and the
        // reserve becomes 1081 - 772 + 2 = 311, the layout the history page was built with.
        if (bar == StatusBar2 && ReportButton) {
            ReportButton->move(page->width() - ReportButtonWidth - 4, page->height() - 23);
            JournalButton->move(ReportButton->x() - JournalButton->width() - 4, ReportButton->y());
            BookButton->move(JournalButton->x() - BookButton->width() - 4, ReportButton->y());
            bar->SetRightReserve(bar->width() - BookButton->x() + 2);
        }
    }
    // The event is never consumed here, so the pages still handle their own resize.
    return QWidget::eventFilter(watched, event);
}

void TForm1::closeEvent(QCloseEvent* event) {
    // onClose runs first if it is set, and the window closes in every case, since accept is
    // unconditional.
    if (onClose)
        onClose();
    event->accept();
}
