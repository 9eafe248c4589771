#include "cycle/stop_settings.h"

#include <QEvent>
#include <QFocusEvent>
#include <QSignalBlocker>
#include <QTimer>
#include <cmath>
#include <limits>
#include <tuple>

#include "app/program.h"
#include "platform/numtext/numtext.h"
#include "platform/widgets/message_box.h"
#include "platform/widgets/widget_group.h"

namespace {

const QString NotANumber = " - это не число";
const QString NotAWholeNumber = " - это не целое число";
const QString OutOfRange = " - число вне допустимого диапазона";

// Fields whose typed text never keeps a sign.
bool Unsigned(int n) {
    return n == 4 || n == 5 || n == 6 || (n >= 20 && n <= 24) || n == 26 || n == 30;
}
// Fields whose change handling commits a value.
bool Commits(int n) {
    return n != 26 && n != 30;
}

std::string Text(const QLineEdit* edit) {
    return edit->text().toStdString();
}

// The value of field `n`'s text when the field can hold it: single precision, and for
// the whole-number limits a 32-bit integer after truncation.
std::optional<float> FieldValue(int n, const std::string& text) {
    auto value = numtext::ParseSingle(text);
    if (value && (n == 4 || n == 5)) {
        double whole = std::trunc(double(*value));
        if (whole < std::numeric_limits<int32_t>::min() ||
            whole > std::numeric_limits<int32_t>::max())
            return std::nullopt;
    }
    return value;
}

}  // namespace

StopSettings::StopSettings(Program& program) : program(program) {
    TForm1& f = program.form;
    // The earlier edition checks the fields only when they are left, not while they are
    // typed, and has no discharge-all option.
    if (program.options.edition != Edition::Earlier) {
        for (int n : {2, 3, 4, 5, 6, 7, 8, 20, 21, 22, 24, 26, 30}) {
            connect(f.Edit[n], &QLineEdit::textChanged, this, [this, n] { EditChange(n); });
        }
        connect(f.CheckBox[86], &QCheckBox::clicked, this, [this] { CheckBox86Click(); });
    }
    for (int n : {2, 3, 4, 5, 6, 7, 8, 20, 21, 22, 23, 24, 25, 26})
        f.Edit[n]->installEventFilter(this);
    for (int pair = 1; pair <= MaxPairs; ++pair) {
        connect(f.CheckBox[45 + pair], &QCheckBox::clicked, this,
                [this, pair] { PairStopClick(pair); });
        connect(f.CheckBox[65 + pair], &QCheckBox::clicked, this,
                [this, pair] { PairTotalClick(pair); });
    }
    connect(f.ComboBox[3], &QComboBox::activated, this, [this] { ComboBox3Change(); });
}

bool StopSettings::eventFilter(QObject* watched, QEvent* event) {
    // Leaving a field is a move of the focus inside the window by the user; a message box
    // coming up, the window losing the focus, or the focus brought back to a field after
    // a message is not.
    if (event->type() == QEvent::FocusOut && !returningFocus) {
        auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            for (int n = 2; n <= 26; ++n) {
                if (program.form.Edit[n] == watched)
                    EditExit(n);
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

void StopSettings::SetText(int n, const std::string& text) {
    program.form.Edit[n]->setText(QString::fromStdString(text));
}

std::optional<int> StopSettings::Multiplier(int n) const {
    return numtext::ParseInteger(Text(program.form.Edit[n]));
}

std::optional<double> StopSettings::Real(int n) const {
    return numtext::ParseSingle(Text(program.form.Edit[n]));
}

void StopSettings::Report(int n, const QString& suffix) {
    QLineEdit* edit = program.form.Edit[n];
    ShowMessage(&program.form, edit->text() + suffix);
    ReturnFocus(edit);
}

void StopSettings::ReportAfterLeave(int n, const QString& suffix) {
    // The box waits until the focus has landed where the user sent it (another field,
    // or nowhere when the page was changed); one box per leave.
    if (leaveReportPending)
        return;
    leaveReportPending = true;
    QLineEdit* edit = program.form.Edit[n];
    QString text = edit->text() + suffix;
    QTimer::singleShot(0, this, [this, edit, text] {
        ShowMessage(&program.form, text);
        leaveReportPending = false;
        ReturnFocus(edit);
    });
}

void StopSettings::ReturnFocus(QLineEdit* edit) {
    // Taking the focus from wherever it went is not the user leaving that place.
    // The window is made active again too: not every window manager hands the focus back
    // to the window whose message box has just closed.
    returningFocus = true;
    program.form.PageControl1->setCurrentWidget(program.form.TabSheet3);
    edit->setFocus();
    program.form.activateWindow();
    returningFocus = false;
}

bool StopSettings::DigitFilter(QLineEdit* edit) {
    QString text = edit->text();
    int p = edit->cursorPosition();
    QChar separator(numtext::DecimalSeparator());
    bool repaired = false;
    // One repair per change, each on the character left of the caret where the one before
    // left it. With the caret at the very start there is no character to examine; the
    // text is left as it is and reported. A text with the form of a number is never
    // repaired, whatever its value.
    while (!text.isEmpty() && !numtext::HasNumberForm(text.trimmed().toStdString()) && p > 0 &&
           p <= text.size()) {
        QChar c = text[p - 1];
        if ((c == ',' || c == '.') && !text.contains(separator)) {
            text[p - 1] = separator;
        } else {
            text.remove(p - 1, 1);
            --p;
        }
        repaired = true;
    }
    if (!repaired)
        return false;
    // The caret belongs where the repairs left it, not at the end where setting the text
    // puts it; the change handling goes on with the repaired text.
    QSignalBlocker quiet(edit);
    edit->setText(text);
    edit->setCursorPosition(p);
    return true;
}

void StopSettings::EditChange(int n) {
    QLineEdit* edit = program.form.Edit[n];
    DigitFilter(edit);
    QString trimmed = edit->text().trimmed();
    if (trimmed != edit->text())
        return edit->setText(trimmed);
    if (Unsigned(n) && (trimmed.startsWith('+') || trimmed.startsWith('-')))
        return edit->setText(trimmed.mid(1));
    if (!Commits(n))
        return;
    std::string text = trimmed.toStdString();
    if (auto value = FieldValue(n, text))
        return Commit(n, *value);
    // A number too large for the field is said once, when the field is left.
    if (!numtext::HasNumberForm(text))
        Report(n, NotANumber);
}

void StopSettings::Commit(int n, float value) {
    RuntimeState& s = program.state;
    switch (n) {
        case 2:
            s.MaxPairVoltage = value;
            break;
        case 3:
            s.MinPairVoltage = value;
            break;
        case 4:
            s.DischargeLimitMah = static_cast<int32_t>(std::trunc(value));
            break;
        case 5:
            s.ChargeLimitMah = static_cast<int32_t>(std::trunc(value));
            break;
        case 6:
            s.MaxTemperature = value;
            break;
        case 7:
            s.MinDischargeCurrent = value;
            break;
        case 8:
            s.MinChargeCurrent = value;
            break;
        case 20:
            s.MaxTotalVoltage = value;
            DeriveElement(22, 23, value);
            break;
        case 21:
            s.MinTotalVoltage = value;
            DeriveElement(24, 25, value);
            break;
        case 22:
        case 24: {
            int multiplierEdit = n + 1;
            auto multiplier = Multiplier(multiplierEdit);
            if (!multiplier) {
                ShowMessageLater(&program.form,
                                 program.form.Edit[multiplierEdit]->text() + NotAWholeNumber);
                return;
            }
            float total = static_cast<float>(double(*multiplier) * value * s.TotalPairCount);
            (n == 22 ? s.MaxTotalVoltage : s.MinTotalVoltage) = total;
            SetText(n == 22 ? 20 : 21, numtext::FormatGeneral(total, 4));
            break;
        }
        default:
            break;
    }
}

void StopSettings::DeriveElement(int elementEdit, int multiplierEdit, double total) {
    auto multiplier = Multiplier(multiplierEdit);
    // The threshold itself is committed; only the per-element value cannot follow. The box
    // does not wait, as this can happen while a received line rebuilds the thresholds.
    if (!multiplier) {
        ShowMessageLater(&program.form,
                         program.form.Edit[multiplierEdit]->text() + NotAWholeNumber);
        return;
    }
    double divisor = double(*multiplier) * program.state.TotalPairCount;
    if (divisor == 0) {
        ShowMessageLater(
            &program.form,
            "Напряжение на элемент не пересчитано: множитель или число пар в Uобщ равно нулю");
        return;
    }
    SetText(elementEdit, numtext::FormatGeneral(total / divisor, 4));
}

void StopSettings::EditExit(int n) {
    RuntimeState& s = program.state;
    std::string text = Text(program.form.Edit[n]);
    if (n == 23 || n == 25) {
        auto number = numtext::ParseInteger(text);
        if (!number)
            return ReportAfterLeave(n, NotAWholeNumber);
        auto element = Real(n - 1);
        if (!element)
            return ReportAfterLeave(n - 1, NotANumber);
        float total = static_cast<float>(*element * *number * s.TotalPairCount);
        (n == 23 ? s.MaxTotalVoltage : s.MinTotalVoltage) = total;
        SetText(n == 23 ? 20 : 21, numtext::FormatGeneral(total, 5));
        SetText(n, std::to_string(*number));
        return;
    }
    auto value = FieldValue(n, text);
    if (!value) {
        ReportAfterLeave(n, numtext::HasNumberForm(text) ? OutOfRange : NotANumber);
    } else if (n == 4 || n == 5) {
        Commit(n, *value);
        SetText(n, numtext::FormatGeneral(n == 4 ? s.DischargeLimitMah : s.ChargeLimitMah, 4));
    } else if (n == 20 || n == 21) {
        (n == 20 ? s.MaxTotalVoltage : s.MinTotalVoltage) = *value;
        SetText(n, numtext::FormatGeneral(*value, 5));
        DeriveElement(n == 20 ? 22 : 24, n == 20 ? 23 : 25, *value);
    } else if (n == 22 || n == 24) {
        Commit(n, *value);
        SetText(n, numtext::FormatGeneral(*value, 4));
    } else if (n == 26) {
        s.BelowAverageMargin = *value;
        SetText(n, numtext::FormatGeneral(*value, 4));
    } else {
        Commit(n, *value);
        SetText(n, numtext::FormatGeneral(*value, 4));
    }
    // The history view is drawn again with the margin, whether it changed or not.
    if (n == 26)
        program.history.ScrollBar2Change();
}

void StopSettings::PairStopClick(int pair) {
    program.state.PairStopEnabled[pair] = program.form.CheckBox[45 + pair]->isChecked();
}

void StopSettings::PairTotalClick(int pair) {
    program.state.PairInTotal[pair] = program.form.CheckBox[65 + pair]->isChecked();
    RecomputeTotalThresholds();
}

void StopSettings::CheckBox86Click() {
    TForm1& f = program.form;
    bool on = !f.CheckBox[86]->isChecked();
    SetEnabled({f.Edit[3], f.Edit[21], f.Edit[24], f.Edit[25], f.Label[10], f.Label[36],
                f.Label[38], f.Label[40]},
               on);
}

void StopSettings::ComboBox3Change() {
    QComboBox* box = program.form.ComboBox[3];
    int index = box->currentIndex();
    // Text typed into the box names no model: nothing is sent.
    if (index < 0 || box->currentText() != box->itemText(index))
        return;
    std::string command = index == 1 ? "CM_ECU_GS450h\r\n" : "CM_ECU_Sai\r\n";
    program.link.SendCommand(command);
    program.link.SendCommand(command);
}

bool StopSettings::RecomputeTotalThresholds() {
    RuntimeState& s = program.state;
    TForm1& f = program.form;
    int count = 0;
    for (int pair = 1; pair <= s.PairCount && pair <= MaxPairs; ++pair)
        count += s.PairInTotal[pair] ? 1 : 0;
    s.TotalPairCount = count;
    // element field, multiplier field, threshold, field of the threshold
    const std::tuple<int, int, float*, int> totals[] = {{22, 23, &s.MaxTotalVoltage, 20},
                                                        {24, 25, &s.MinTotalVoltage, 21}};
    for (auto [elementEdit, multiplierEdit, threshold, totalEdit] : totals) {
        auto multiplier = Multiplier(multiplierEdit);
        auto element = numtext::ParseNumber(Text(f.Edit[elementEdit]));
        if (!multiplier || !element)
            return false;
        *threshold = static_cast<float>(double(*multiplier) * *element * count);
        SetText(totalEdit, numtext::FormatGeneral(*threshold, 5));
    }
    QString caption = QString("x %1 =").arg(count);
    f.Label[37]->setText(caption);
    f.Label[38]->setText(caption);
    return true;
}
