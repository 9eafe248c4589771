// The log file loader: any file the user may pick as a cycle log, loaded, played back
// through its records and its history charts painted.
#include <QFile>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_program.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzProgram& fuzz = FuzzProgram::Get();
    Program& p = *fuzz.program;
    QString path = fuzz.logs->filePath("history.log");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    p.loader.LoadFile(path);
    // The play-back steps through the records as its 10 ms timer would.
    for (int i = 0; i < 64 && p.form.Timer3.isActive(); ++i)
        p.history.Timer3Timer();
    for (QTimer* timer : {&p.form.Timer1, &p.form.Timer2, &p.form.Timer3, &p.form.Timer4})
        timer->stop();
    TForm1& f = p.form;
    for (Chart* chart : {f.ChartN[5], f.ChartN[6], f.ChartN[7], f.ChartN[8]})
        fuzz.Paint(chart);
    fuzz.app->processEvents();
    return 0;
}
