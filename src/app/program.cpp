/*
 * Builds and tears down the whole program. The constructor gives each subsystem a reference to the
 * program, disables two labels and two check boxes, routes the window's close to FormClose and
 * runs FormCreate. FormCreate picks the port and sets the start thresholds, scale modes and pair
 * choices; the store it allocates last decides whether the program started. Only a started program
 * takes up an unfinished cycle and starts its timers. FormClose runs once, whether the window
 * closes first or the destructor does, and stops things in a fixed order.
 */
#include "app/program.h"

#include <new>

#include "app/user_settings.h"
#include "platform/numtext/numtext.h"
#include "platform/widgets/widget_group.h"

// Members initialise in their declaration order, and options comes before form, so
// form(options.edition) reads the options already moved in.
Program::Program(const QStringList& arguments, Options programOptions)
    : options(std::move(programOptions)),
      form(options.edition),
      link(*this),
      device(*this),
      measurement(*this),
      resistance(*this),
      cycle(*this),
      stopSettings(*this),
      stops(*this),
      log(*this),
      firmware(*this),
      chartView(*this),
      colourChooser(*this),
      loader(*this),
      history(*this),
      residual(*this),
      report(*this),
      journalView(*this),
      book(*this) {
    SetEnabled({form.Label[5], form.Label[6], form.CheckBox[1], form.CheckBox[2]}, false);
    form.onClose = [this] { FormClose(); };
    started = FormCreate(arguments);
    // Taken up only after the store exists; a failed start leaves the cycle alone.
    if (started)
        cycle.TakeUpUnfinishedCycle();
    form2 = std::make_unique<TForm2>(&form, options.edition);
    // Tests clear startTimers and call the timer handlers themselves.
    if (started && options.startTimers) {
        form.Timer1.start();
        form.Timer2.start();
    }
}

Program::~Program() {
    // The closed flag makes this a no-op when the window's close already ran FormClose.
    FormClose();
}

void Program::SelectPortArgument(const QString& portName) {
    // Selecting here is not the user's choice of a port: the port-change action is only
    // connected to the user's own selection, so it does not run.
    QComboBox* ports = form.ComboBox[1];
    // Entries are compared by their port name, not their whole text, and the first match wins. A
    // name not in the list, say "COM7", is appended and selected.
    int match = -1;
    for (int i = 0; i < ports->count() && match < 0; ++i) {
        if (PortNameOfEntry(ports->itemText(i)) == portName)
            match = i;
    }
    if (match < 0) {
        ports->addItem(portName);
        match = ports->count() - 1;
    }
    ports->setCurrentIndex(match);
}

QString Program::LastChosenPort() const {
    // The earlier edition starts on its design choice every time.
    if (options.edition == Edition::Earlier)
        return {};
    return UserSettings().value(LastPortKey).toString();
}

void Program::RememberChosenPort() const {
    if (options.edition != Edition::Earlier)
        UserSettings().setValue(LastPortKey, PortNameOfEntry(form.ComboBox[1]->currentText()));
}

bool Program::FormCreate(const QStringList& arguments) {
    RuntimeState& s = state;
    // A port given as the first argument wins over the remembered one. A second argument numbers
    // the window, so {"COM3", "2"} appends " № 2" to the title.
    if (!arguments.isEmpty()) {
        SelectPortArgument(arguments[0]);
    } else if (QString last = LastChosenPort(); !last.isEmpty()) {
        SelectPortArgument(last);
    }
    if (arguments.size() >= 2)
        form.setWindowTitle(form.windowTitle() + " № " + arguments[1]);

    s.LinkMode = "work";
    s.TotalVoltage = 0;
    s.AveragePairVoltage = 0;
    s.LineBuffer.clear();
    form.StatusBar1->SetPanelText(0, "Нет подключения");

    form.Chart3()->leftAxis = {false, form.Chart3()->leftAxis.minimum, 22, true};
    form.Chart1()->bottomAxis = {false, form.Chart1()->bottomAxis.minimum, 22, true};
    form.ChartN[5]->bottomAxis = {false, form.ChartN[5]->bottomAxis.minimum, 22, true};

    residual.RadioButton3Click();
    // The earlier edition starts in the shared scale mode the window is designed with.
    if (options.edition == Edition::Earlier) {
        form.RadioButton[1]->setChecked(true);
        chartView.RadioButton1Click();
    } else {
        form.RadioButton[2]->setChecked(true);
        chartView.RadioButton2Click();
    }

    s.MaxPairVoltage = 17.2f;
    s.MinPairVoltage = 11.2f;
    s.DischargeLimitMah = 6500;
    s.ChargeLimitMah = 3500;
    s.MaxTemperature = 60;
    s.MinDischargeCurrent = 1;
    s.MinChargeCurrent = 0.5f;
    s.CurrentOffset = 0;
    s.BelowAverageMargin = 0.8f;
    const double shown[] = {s.MaxPairVoltage,         s.MinPairVoltage, double(s.DischargeLimitMah),
                            double(s.ChargeLimitMah), s.MaxTemperature, s.MinDischargeCurrent,
                            s.MinChargeCurrent};
    // The shown array must keep the order of Edit[2] to Edit[8]: Edit[2] gets MaxPairVoltage
    // (17.2) and Edit[5] gets ChargeLimitMah (3500).
    for (int i = 0; i < 7; ++i) {
        form.Edit[2 + i]->setText(QString::fromStdString(numtext::FormatGeneral(shown[i], 4)));
    }

    // Slot 0 stays false, as AllPairsSet leaves it.
    s.PairShownLive = AllPairsSet();
    s.PairStopEnabled = AllPairsSet();
    s.PairInTotal = AllPairsSet();

    // The nothrow form yields null instead of throwing. The store takes HistoryRecords ×
    // LogLineSize = 10000 × 320 = 3,200,000 bytes, and its failure makes Started() false.
    s.LogLineStore.reset(new (std::nothrow) LogLine[HistoryRecords]);
    return s.LogLineStore != nullptr;
}

void Program::FormClose() {
    if (closed)
        return;
    closed = true;
    // The cycle hears of the close before the timers and threads that feed it stop.
    cycle.ProgramClosing();
    form.Timer1.stop();
    form.Timer2.stop();
    form.Timer3.stop();
    form.Timer4.stop();
    // The threads are stopped before the port they use is closed.
    link.StopThreads();
    // Neither the null handle nor the closed marker is a real port, so only a real one is closed.
    if (state.PortHandle != NullPortHandle && state.PortHandle != ClosedPortHandle) {
        link.PortClose();
    }
    log.CloseCycleLog();
    cycle.AllowSleep();
    // Released last, after the log that could still read it is closed.
    state.LogLineStore.reset();
}
