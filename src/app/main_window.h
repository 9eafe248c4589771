#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>

#include "app/edition.h"
#include "platform/chart/chart.h"
#include "platform/widgets/gauge.h"
#include "platform/widgets/status_bar.h"
#include "platform/widgets/up_down.h"

// The pace of the live bars and the byte count, which every received line changes: lines
// come up to 22 a second, and ten repaints a second show each value long enough to read at
// half the cost. All of them repaint together, in one pass.
inline constexpr int LiveRepaintMs = 100;

// The main window: every control at its design position with its design name, caption,
// size, visibility and enabled state. Behaviour lives in the subsystems.
class TForm1 : public QWidget {
  public:
    explicit TForm1(Edition edition);

    // The edition decides a few design texts and which controls exist.
    const Edition edition;

    QTabWidget* PageControl1;
    QWidget* TabSheet1;
    QWidget* TabSheet2;
    QWidget* TabSheet3;
    QFrame* Panel1;

    // Numbered families, indexed by the number in the design name (slot 0 unused).
    std::array<QPushButton*, 9> Button{};
    std::array<QLineEdit*, 31> Edit{};
    std::array<QLabel*, 46> Label{};
    std::array<QCheckBox*, 87> CheckBox{};
    std::array<Chart*, 9> ChartN{};
    std::array<QScrollBar*, 4> ScrollBar{};
    std::array<QComboBox*, 4> ComboBox{};
    std::array<QGroupBox*, 7> GroupBox{};
    std::array<QRadioButton*, 5> RadioButton{};
    std::array<UpDown*, 13> UpDownN{};

    QPushButton* BitBtn1;
    QPushButton* SpeedButton1;
    QPlainTextEdit* Memo1;
    QPlainTextEdit* Memo2;
    Gauge* CGauge1;
    StatusBar* StatusBar1;
    StatusBar* StatusBar2;

    QFileDialog* OpenDialog1;

    // Settings page, under the port choice: why the chosen port did not open.
    QLabel* PortProblemLine;
    // Settings page: a cycle cut off by a link glitch goes on by itself. History page: the
    // events of the loaded log's cycle. Both null in the earlier edition, which has neither.
    QCheckBox* ResumeAfterGlitchBox = nullptr;
    // Settings page: the program starts with the user's session (null in the earlier edition).
    QCheckBox* AutostartBox = nullptr;
    QPushButton* JournalButton = nullptr;

    // The pack report: «Отчёт…» at the right end of the history page's status strip, and
    // on the settings page whether a discharge writes its report when it ends. The
    // earlier edition has neither: both stay null.
    QPushButton* ReportButton = nullptr;
    QCheckBox* ReportAtEndBox = nullptr;

    // The pack book: on the settings page the pack the next cycles are recorded under,
    // «Новый пакет…», and the shop and technician every report names; «Картотека…» on the
    // history page's status strip. All null in the earlier edition, which has no book.
    QComboBox* PackBox = nullptr;
    QPushButton* NewPackButton = nullptr;
    QLabel* BookProblemLine = nullptr;  // why the book cannot be used, in red
    QComboBox* BookPlaceBox = nullptr;  // the book on this computer or on the shop's server
    QPushButton* BookServerButton = nullptr;
    QLineEdit* ShopEdit = nullptr;
    QLineEdit* TechnicianEdit = nullptr;
    QPushButton* BookButton = nullptr;

    QTimer Timer1;
    QTimer Timer2;
    QTimer Timer3;
    QTimer Timer4;

    Chart* Chart1() const { return ChartN[1]; }
    Chart* Chart2() const { return ChartN[2]; }
    Chart* Chart3() const { return ChartN[3]; }
    Chart* Chart4() const { return ChartN[4]; }

    // The live-chart check box of pair k: pairs 5 to 8 run in reverse name order.
    static int LiveBoxOfPair(int pair);
    // The history-chart check box of pair k, in the same order.
    static int HistoryBoxOfPair(int pair) { return LiveBoxOfPair(pair) + 21; }

    // Run when the window is closed, before it goes away.
    std::function<void()> onClose;

  protected:
    void closeEvent(class QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildPanel1();
    void BuildLivePage();
    void BuildHistoryPage();
    void BuildResidualControls();
    void BuildSettingsPage();
    void BuildBookControls();
    void BuildStopGroup(QGroupBox* group);
    void BuildHiddenGroups();
    void BuildSeries();
    void BuildUpDowns();
};

// Colour of the voltage line of pair k (1..20) on both line charts at start.
QColor DefaultPairColour(int pair);
