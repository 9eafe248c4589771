/*
 * Writes the pack report of a log, either from the history page's button for the loaded log or by
 * itself when a discharge ends, for the log being written. Thresholds and the PDF, CSV and
 * open-after choices come from user settings. The button offers them in a dialog and stores them
 * back when accepted, then hands them to report::WriteReport with a request built from the log's
 * path. The automatic path remembers the log and size it last reported and the files it wrote, so
 * it does not repeat a report for an unchanged log and may overwrite its own files. In the earlier
 * edition no slot is connected and loads and discharge ends are ignored.
 */
#include "history/pack_report.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/program.h"
#include "app/user_settings.h"
#include "platform/widgets/message_box.h"
#include "report/report_settings.h"
#include "report/report_table.h"

namespace {

// Settings keys for the report's choices; the thresholds and the shop heading are stored by
// report's own functions.
const char* AtEndKey = "report/atEndOfDischarge";
const char* PdfKey = "report/pdf";
const char* CsvKey = "report/csv";
const char* OpenKey = "report/openPdf";
// Panel 3 of the live page names the log; the automatic report's word follows it.
const QString ReportNote = " — отчёт";

QLineEdit* Field(QWidget* parent, const char* name, double value) {
    auto* field = new QLineEdit(report::Short(value), parent);
    field->setObjectName(name);
    return field;
}

QCheckBox* Box(QWidget* parent, const char* name, const QString& text, bool checked) {
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(name);
    box->setChecked(checked);
    return box;
}

}  // namespace

PackReport::PackReport(Program& program) : program(program) {
    if (!Exists())
        return;
    TForm1& f = program.form;
    QObject::connect(f.ReportButton, &QPushButton::clicked, f.ReportButton,
                     [this] { ReportButtonClick(); });
    // The automatic report is on until the user turns it off, and each toggle is saved at once.
    f.ReportAtEndBox->setChecked(UserSettings().value(AtEndKey, true).toBool());
    QObject::connect(f.ReportAtEndBox, &QCheckBox::toggled, f.ReportAtEndBox,
                     [](bool on) { UserSettings().setValue(AtEndKey, on); });
    const report::Heading shop = report::StoredShop();
    f.ShopEdit->setText(shop.shop);
    f.TechnicianEdit->setText(shop.technician);
    // Finishing either field saves both, trimmed.
    for (QLineEdit* edit : {f.ShopEdit, f.TechnicianEdit}) {
        QObject::connect(edit, &QLineEdit::editingFinished, edit, [this] { ShopEdited(); });
    }
}

void PackReport::ShopEdited() const {
    report::StoreShop(program.form.ShopEdit->text().trimmed(),
                      program.form.TechnicianEdit->text().trimmed());
}

report::Thresholds PackReport::CurrentThresholds() const {
    return StoredChoice().thresholds;
}

bool PackReport::Exists() const {
    // The earlier edition has no pack report.
    return program.options.edition != Edition::Earlier;
}

void PackReport::LogLoaded(const QString& path) {
    if (!Exists())
        return;
    loadedPath = path;
    program.form.ReportButton->setEnabled(!path.isEmpty());
}

double PackReport::ResidualVoltage() const {
    auto u = report::ReadNumber(program.form.Edit[29]->text());
    // Text that does not read as a number above 0, such as an empty field or "-3", falls back to
    // the voltage of a default Thresholds.
    return u && *u > 0 ? *u : report::Thresholds{}.residualVoltage;
}

PackReport::Choice PackReport::StoredChoice() const {
    UserSettings settings;
    Choice c;
    c.thresholds = report::StoredThresholds(ResidualVoltage());
    // Flags never stored keep Choice's own defaults.
    c.pdf = settings.value(PdfKey, c.pdf).toBool();
    c.csv = settings.value(CsvKey, c.csv).toBool();
    c.openPdf = settings.value(OpenKey, c.openPdf).toBool();
    return c;
}

void PackReport::StoreChoice(const Choice& c) const {
    report::StoreThresholds(c.thresholds);
    UserSettings settings;
    settings.setValue(PdfKey, c.pdf);
    settings.setValue(CsvKey, c.csv);
    settings.setValue(OpenKey, c.openPdf);
}

void PackReport::ReportButtonClick() {
    // The button is disabled while no log is loaded; this guards a click that comes anyway.
    if (loadedPath.isEmpty())
        return;
    std::optional<Choice> chosen = AskChoice(StoredChoice());
    if (!chosen)
        return;
    // The choice is stored before the write, so it is kept even when the write fails.
    StoreChoice(*chosen);
    WriteChosen(*chosen);
}

std::optional<PackReport::Choice> PackReport::AskChoice(const Choice& choice) {
    QDialog dialog(&program.form);
    dialog.setObjectName("ReportDialog");
    dialog.setWindowTitle("Отчёт о батарее");
    dialog.setFont(program.form.PageControl1->font());
    const report::Thresholds& t = choice.thresholds;
    QLineEdit* u = Field(&dialog, "ReportVoltage", t.residualVoltage);
    QLineEdit* share = Field(&dialog, "ReportShare", t.capacityShare);
    QLineEdit* factor = Field(&dialog, "ReportFactor", t.resistanceFactor);
    QCheckBox* pdf = Box(&dialog, "ReportPdf", "PDF", choice.pdf);
    QCheckBox* csv = Box(&dialog, "ReportCsv", "CSV", choice.csv);
    QCheckBox* open = Box(&dialog, "ReportOpen", "Открыть PDF после записи", choice.openPdf);
    auto* problem = new QLabel(&dialog);
    problem->setObjectName("ReportProblem");
    problem->setStyleSheet("color: rgb(160, 0, 0)");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText("Записать");
    buttons->button(QDialogButtonBox::Cancel)->setText("Отмена");

    auto* fields = new QFormLayout;
    fields->addRow("Ёмкость пар считать до напряжения, В:", u);
    fields->addRow("Заменить пару, если её ёмкость ниже, % медианы:", share);
    fields->addRow("или её сопротивление выше медианы, раз:", factor);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addLayout(fields);
    for (QWidget* w : std::initializer_list<QWidget*>{pdf, csv, open, problem, buttons})
        layout->addWidget(w);

    // The accept slot fills this copy only when every check passes; cancel returns no choice at
    // all.
    Choice chosen = choice;
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // The rules are checked in order, the first failing one shows its message and the dialog stays
    // open; a share of 120 stops at the percent rule even when no format is ticked.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        auto volts = report::ReadNumber(u->text());
        auto percent = report::ReadNumber(share->text());
        auto times = report::ReadNumber(factor->text());
        // Written as !(…) so that a NaN, for which every comparison is false, is rejected too.
        if (!volts || !(*volts > 0 && *volts < 100)) {
            problem->setText("Напряжение — число вольт больше 0, например 13");
        } else if (!percent || !(*percent >= 0 && *percent <= 100)) {
            problem->setText("Порог ёмкости — число процентов от 0 до 100, например 85");
        } else if (!times || !(*times >= 1 && *times <= 100)) {
            problem->setText("Порог сопротивления — число не меньше 1, например 1,5");
        } else if (!pdf->isChecked() && !csv->isChecked()) {
            problem->setText("Отметьте PDF, CSV или оба");
        } else {
            chosen.thresholds = {*volts, *percent, *times};
            chosen.pdf = pdf->isChecked();
            chosen.csv = csv->isChecked();
            chosen.openPdf = open->isChecked();
            dialog.accept();
        }
    });
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return chosen;
}

void PackReport::WriteChosen(const Choice& c) {
    TForm1& f = program.form;
    report::LoadedLog log = report::LoadLog(loadedPath);
    if (!log.error.isEmpty()) {
        ShowMessage(&f,
                    "Отчёт не записан. " + QDir::toNativeSeparators(loadedPath) + ": " + log.error);
        return;
    }
    // Built as AutomaticRequest first builds it, but no other names are tried: the user is asked
    // before the plain names are overwritten.
    report::ReportRequest request{
        c.pdf, c.csv, {}, true, {}, &program.diskRoom, program.book.HeadingFor(loadedPath)};
    QStringList existing;
    // Only files that already exist are listed, and one yes covers all of them.
    for (const QString& path : report::ReportPaths(loadedPath, request)) {
        if (QFileInfo::exists(path))
            existing << QDir::toNativeSeparators(path);
    }
    if (!existing.isEmpty() &&
        !AskYesNo(&f, "Такие файлы уже есть:\n" + existing.join('\n') + "\nЗаписать поверх?")) {
        return;
    }
    report::ReportResult result = report::WriteReport(log, c.thresholds, request);
    if (!result.error.isEmpty()) {
        ShowMessage(&f, "Отчёт не записан. " + result.error);
        return;
    }
    QStringList shown;
    for (const QString& path : result.written)
        shown << QDir::toNativeSeparators(path);
    QString text = "Отчёт записан:\n" + shown.join('\n');
    // At most the first five of the log's warnings are shown.
    if (!log.warnings.isEmpty())
        text += "\n\nЗамечания:\n" + log.warnings.mid(0, 5).join('\n');
    ShowMessage(&f, text);
    // The first written path is what is opened.
    if (c.openPdf && c.pdf)
        QDesktopServices::openUrl(QUrl::fromLocalFile(result.written.front()));
}

report::ReportRequest PackReport::AutomaticRequest(const QString& logPath, const Choice& c) const {
    report::ReportRequest request{
        c.pdf, c.csv, {}, true, {}, &program.diskRoom, program.book.HeadingFor(logPath)};
    // Tries the plain names, then " (2)" up to " (99)", until every path is free or was written by
    // an earlier automatic report of this log; a PDF name taken by another file gives " (2)". When
    // " (99)" is taken too, it is returned as it is.
    for (int n = 2;; ++n) {
        bool free = true;
        for (const QString& path : report::ReportPaths(logPath, request))
            free = free && (!QFileInfo::exists(path) || automaticFiles.contains(path));
        if (free || n > 99)
            return request;
        request.nameSuffix = QString(" (%1)").arg(n);
    }
}

void PackReport::DischargeEnded() {
    if (!Exists() || !program.form.ReportAtEndBox->isChecked())
        return;
    const QString path = QString::fromStdString(program.state.LogFileName);
    // The size is taken before the load, so a line added during the report leaves the sizes
    // different at the next discharge end.
    const qint64 size = QFileInfo(path).size();
    if (path.isEmpty() || (path == automaticLog && size == automaticLogSize))
        return;  // no log, or no line since its last report
    Choice c = StoredChoice();
    if (!c.pdf && !c.csv)
        return;
    report::LoadedLog log = report::LoadLog(path);
    if (!log.error.isEmpty()) {
        ShowAutomaticResult("не записан: " + log.error);
        return;
    }
    // Files written for an earlier log no longer count as the report's own, so a new log does not
    // write over them.
    if (path != automaticLog)
        automaticFiles.clear();
    report::ReportResult result = report::WriteReport(log, c.thresholds, AutomaticRequest(path, c));
    if (!result.error.isEmpty()) {
        ShowAutomaticResult("не записан: " + result.error);
        return;
    }
    // These are recorded only after a successful write; a failure leaves the last good log and
    // size, so the next end tries again.
    automaticFiles += result.written;
    automaticLog = path;
    automaticLogSize = size;
    QStringList names;
    for (const QString& written : result.written)
        names << QFileInfo(written).fileName();
    ShowAutomaticResult(names.join(", "));
}

void PackReport::ShowAutomaticResult(const QString& note) {
    StatusBar* bar = program.form.StatusBar1;
    QString text = bar->PanelText(3);
    // An earlier report note is cut off first, so panel 3 carries one note after the log's name:
    // "log.txt — отчёт: a.pdf" becomes "log.txt — отчёт: b.pdf".
    if (int at = text.indexOf(ReportNote); at >= 0)
        text.truncate(at);
    bar->SetPanelText(3, text + ReportNote + ": " + note);
    // The cycle hears the same note that the panel shows.
    program.cycle.ReportNoted(note);
}
