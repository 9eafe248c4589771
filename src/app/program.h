#pragma once

#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>

#include "app/edition.h"
#include "app/main_window.h"
#include "app/runtime_state.h"
#include "book/pack_book.h"
#include "charts/chart_view_settings.h"
#include "charts/colour_chooser.h"
#include "cycle/cycle_controller.h"
#include "cycle/stop_conditions.h"
#include "cycle/stop_settings.h"
#include "device/line_handler.h"
#include "device/live_resistance.h"
#include "device/measurement.h"
#include "firmware/firmware_update.h"
#include "history/cycle_log.h"
#include "history/history_browser.h"
#include "history/journal_view.h"
#include "history/log_loader.h"
#include "history/pack_report.h"
#include "history/residual_view.h"
#include "link/serial_link.h"
#include "platform/files/disk_room.h"

// The whole program: the state, the windows and the subsystems, created and connected
// in one place. Shutdown runs in a fixed order: the threads are asked to stop and
// joined, the port is closed, the cycle log is closed, the log line store released.
class Program {
  public:
    struct Options {
        // Tests call the timer handlers themselves.
        bool startTimers = true;
        // Where cycle logs go; empty means the program's own folder. Tests give each
        // case a folder of its own.
        QString logFolder;
        // The monotonic clock the sampling tick measures its real interval with; tests
        // that call the tick themselves give it a clock of their own.
        std::function<std::chrono::steady_clock::time_point()> clock =
            std::chrono::steady_clock::now;
        // Fixed by the executable; the earlier edition differs where it is read.
        Edition edition = Edition::Current;
        // Where serial adapters appear when plugged in; tests give folders of their own.
        std::vector<SerialDeviceFolder> serialDeviceFolders = SerialDeviceFolders();
        // How the link opens its port; tests give one whose open blocks.
        PortOpener openPort = OpenConfiguredPort;
        // The pack book's file; empty means the user's own book.
        QString bookPath = {};
    };

    Program(const QStringList& arguments, Options options);
    explicit Program(const QStringList& arguments) : Program(arguments, Options{}) {}
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    const Options options;
    // Every file the program writes takes its room from this; tests fill it.
    DiskRoom diskRoom;
    RuntimeState state;
    TForm1 form;
    std::unique_ptr<TForm2> form2;
    SerialLink link;
    LineHandler device;
    Measurement measurement;
    LiveResistance resistance;
    CycleController cycle;
    StopSettings stopSettings;
    StopConditions stops;
    CycleLog log;
    FirmwareUpdate firmware;
    ChartViewSettings chartView;
    ColourChooser colourChooser;
    LogLoader loader;
    HistoryBrowser history;
    ResidualView residual;
    PackReport report;
    JournalView journalView;
    PackBook book;

    // False when the log line store could not be allocated; the program must then end.
    bool Started() const { return started; }
    void FormClose();

    // The port the user last chose in the port list, which a start without arguments
    // selects again; empty when none was chosen yet.
    QString LastChosenPort() const;
    void RememberChosenPort() const;
    static constexpr const char* LastPortKey = "port";

  private:
    bool FormCreate(const QStringList& arguments);
    void SelectPortArgument(const QString& port);

    bool started = false;
    bool closed = false;
};

// The message printed, and the exit code, when start-up runs out of memory.
inline constexpr const char* OutOfMemoryMessage = "Could not allocate. Bye ...";
inline constexpr int OutOfMemoryExitCode = -1;
