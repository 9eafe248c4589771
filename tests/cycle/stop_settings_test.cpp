/*
 * Tests the stop-limit fields of the settings page as a user drives them: typing, pasting through
 * the clipboard, and leaving a field through EditExit or a focus change. After each action the
 * test reads both the field's text and the RuntimeState value that the field commits to. Each key
 * or paste is repaired at once: wrong characters are dropped, a point becomes the locale's
 * separator, and a second separator or a lone minus is taken out. A value that fits is committed
 * without a leave. Leaving a field writes the committed value back, or brings up one message box,
 * caught by boxes, when the text is no number, not a whole number or out of range. Further cases
 * cover the linked total-voltage fields, the choice of pairs in the total and the discharge-all
 * switch greying out the minimum fields.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QTest>

#include "support/helpers.h"
#include "support/message_catcher.h"
#include "support/program_fixture.h"

class SettingsTest : public ProgramTest {
  protected:
    QLineEdit* Edit(int n) { return p->form.Edit[n]; }
    // Types `keys` at the end of field `n`, one key at a time.
    void Type(int n, const QString& keys) {
        QLineEdit* e = Edit(n);
        // The focus and end(false) put the caret after the text with nothing selected, so
        // keyClicks appends and each key goes through the repair on its own.
        e->setFocus();
        e->end(false);
        QTest::keyClicks(e, keys);
    }
    void Clear(int n) { Edit(n)->clear(); }
    // Runs the leave handling; the message of a failed leave comes up right after.
    void Leave(int n) {
        // processEvents lets the box of a failed leave come up, so boxes has caught it before the
        // test looks.
        p->stopSettings.EditExit(n);
        QCoreApplication::processEvents();
    }
    // Expectations built from numtext::DecimalSeparator hold under any locale.
    static QString Sep() { return QString(QChar(numtext::DecimalSeparator())); }
    // Pastes `text` with Ctrl+V over the characters `from`..`to` of field `n` (at the caret
    // `from` when they are equal).
    void Paste(int n, int from, int to, const QString& text) {
        QApplication::clipboard()->setText(text);
        QLineEdit* e = Edit(n);
        e->setFocus();
        // setSelection takes a start and a length, so to - from characters are replaced; a length
        // of 0 pastes at the caret.
        e->setSelection(from, to - from);
        QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
    }
    // The variable field `n` commits to.
    double Committed(int n) const {
        const RuntimeState& s = p->state;
        // Fields not listed here, such as 3, fall to MinPairVoltage.
        switch (n) {
            case 2:
                return s.MaxPairVoltage;
            case 4:
                return s.DischargeLimitMah;
            case 5:
                return s.ChargeLimitMah;
            case 6:
                return s.MaxTemperature;
            default:
                return s.MinPairVoltage;
        }
    }
};

TEST_F(SettingsTest, PasteWithSeveralWrongCharactersLosesOnlyThem) {
    // Pasting ab at caret 2 of 1234 drops both letters and leaves the caret at 2. Pasting 4 0 over
    // characters 1 to 3 of 6500 keeps only 4 and 0, giving 640 with the caret at 2. A point pasted
    // into 55 at 1 becomes the separator, giving 5,5.
    struct Case {
        int field;
        const char* before;
        int from, to;
        const char* pasted;
        const char* after;
        int caret;
        double value;
    } cases[] = {
        {4, "1234", 2, 2, "ab", "1234", 2, 1234}, {5, "6500", 1, 3, "4 0", "640", 2, 640},
        {2, "17,2", 1, 1, "xy", "17,2", 1, 17.2}, {3, "11,2", 2, 2, "x.y", "11,2", 2, 11.2},
        {6, "55", 1, 1, ".", "5,5", 2, 5.5},
    };
    for (const Case& c : cases) {
        Edit(c.field)->setText(LocalQ(c.before));
        Paste(c.field, c.from, c.to, LocalQ(c.pasted));
        EXPECT_EQ(Edit(c.field)->text().toStdString(), Local(c.after)) << c.pasted;
        EXPECT_EQ(Edit(c.field)->cursorPosition(), c.caret) << c.pasted;
        // A paste commits at once, without a leave.
        EXPECT_FLOAT_EQ(float(Committed(c.field)), float(c.value)) << c.pasted;
    }
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(SettingsTest, NumberTooLargeForItsFieldIsKeptAndSaidOnceOnLeaving) {
    // Each text is a number beyond its field's range: 1e999 and a 1 followed by 400 zeros pass the
    // largest double, 3000000000 passes the largest 32-bit int, 2147483647, and -1e39 lies past
    // float's range of about 3.4e38.
    const std::pair<int, std::string> cases[] = {
        {6, "1e999"}, {4, "1" + std::string(400, '0')}, {5, "3000000000"}, {2, "-1e39"}};
    for (const auto& [field, text] : cases) {
        double before = Committed(field);
        size_t seen = boxes.Texts().size();
        // While the text is in the field it is left as typed, nothing is committed and no box
        // comes up; only the leave reports it, once.
        Paste(field, 0, Edit(field)->text().size(), QString::fromStdString(text));
        EXPECT_EQ(Edit(field)->text().toStdString(), text) << "its characters are left alone";
        EXPECT_EQ(Committed(field), before) << text;
        EXPECT_EQ(boxes.Texts().size(), seen) << text;
        Leave(field);
        ASSERT_EQ(boxes.Texts().size(), seen + 1) << text;
        EXPECT_EQ(boxes.Texts().back().toStdString(), text + " - число вне допустимого диапазона");
        EXPECT_EQ(Committed(field), before) << text;
    }
}

TEST_F(SettingsTest, TypingRepairsTheCharacterJustTyped) {
    Clear(2);
    size_t reported = boxes.Texts().size();  // the emptied field itself is reported
    Type(2, "17");
    QTest::keyClick(Edit(2), '.');
    EXPECT_EQ(Edit(2)->text(), "17" + Sep()) << "a point becomes the locale's separator";
    // 17 followed by the separator already commits 17.
    EXPECT_FLOAT_EQ(p->state.MaxPairVoltage, 17.0f);
    Type(2, "2");
    EXPECT_FLOAT_EQ(p->state.MaxPairVoltage, 17.2f);
    QTest::keyClick(Edit(2), ',');
    EXPECT_EQ(Edit(2)->text(), LocalQ("17,2")) << "a second separator is taken out again";
    // A letter is dropped and the caret stays at 4, after the text.
    QTest::keyClick(Edit(2), 'a');
    EXPECT_EQ(Edit(2)->text(), LocalQ("17,2"));
    EXPECT_EQ(Edit(2)->cursorPosition(), 4);
    EXPECT_EQ(boxes.Texts().size(), reported);
}

TEST_F(SettingsTest, SignsAreKeptOnlyWhereTheyMeanSomething) {
    // The mAh limits drop a minus while the voltages keep it.
    Edit(4)->setText("-5");  // pasted
    EXPECT_EQ(Edit(4)->text(), "5");
    EXPECT_EQ(p->state.DischargeLimitMah, 5);
    Edit(2)->setText("-5");
    EXPECT_EQ(Edit(2)->text(), "-5");
    EXPECT_FLOAT_EQ(p->state.MaxPairVoltage, -5.0f);

    Clear(5);
    boxes.Texts();
    int before = p->state.ChargeLimitMah;
    Type(5, "-");
    EXPECT_EQ(Edit(5)->text(), "") << "a lone minus is removed at once";
    ASSERT_FALSE(boxes.Texts().empty());
    EXPECT_EQ(boxes.Texts().back(), " - это не число");
    EXPECT_EQ(p->state.ChargeLimitMah, before) << "the last good value stays";
}

TEST_F(SettingsTest, CaretAtTheStartOfABadTextLeavesItAndReports) {
    Edit(6)->setText("1E5");
    Edit(6)->setCursorPosition(1);
    // Backspace at caret 1 removes the 1 and leaves E5, which does not parse; a box reports it and
    // MaxTemperature keeps the 1e5 committed by setText.
    QTest::keyClick(Edit(6), Qt::Key_Backspace);
    EXPECT_EQ(Edit(6)->text(), "E5");
    ASSERT_FALSE(boxes.Texts().empty());
    EXPECT_EQ(boxes.Texts().back(), "E5 - это не число");
    EXPECT_FLOAT_EQ(p->state.MaxTemperature, 1e5f);
}

TEST_F(SettingsTest, LeavingAFieldWritesTheCommittedValueBack) {
    Edit(4)->setText("12345");
    // Leaving writes the committed value back: 12345 is committed as 12350 and shown with four
    // significant digits as 1,235E4, and 17,256 is written back as 17,26.
    Leave(4);
    EXPECT_EQ(Edit(4)->text(), LocalQ("1,235E4"));
    EXPECT_EQ(p->state.DischargeLimitMah, 12350);
    Edit(2)->setText(LocalQ("17,256"));
    Leave(2);
    EXPECT_EQ(Edit(2)->text(), LocalQ("17,26"));
    EXPECT_FLOAT_EQ(p->state.MaxPairVoltage, 17.26f);
    Edit(26)->setText(LocalQ("0,5"));
    Leave(26);
    EXPECT_FLOAT_EQ(p->state.BelowAverageMargin, 0.5f);
    EXPECT_TRUE(boxes.Texts().empty());

    // Field 23 takes whole numbers only, so 2,5 gets its own message.
    Edit(23)->setText(LocalQ("2,5"));
    Leave(23);
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0], LocalQ("2,5 - это не целое число"));
    // An empty text is no number, and the box shows the empty text before the dash.
    Edit(4)->setText("");
    Leave(4);
    EXPECT_EQ(boxes.Texts().back(), " - это не число");
}

TEST_F(SettingsTest, LeavingFocusForAnotherFieldRunsTheLeaveHandling) {
    p->form.show();
    p->form.PageControl1->setCurrentIndex(2);
    // The form is shown and made active so that setFocus really moves the focus and field 23 runs
    // its leave on losing it.
    QApplication::setActiveWindow(&p->form);
    Edit(23)->setFocus();
    Edit(23)->setText(LocalQ("2,5"));
    Edit(25)->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return !boxes.Texts().empty(); }, 1000));
    EXPECT_EQ(boxes.Texts().back(), LocalQ("2,5 - это не целое число"));
    EXPECT_TRUE(WaitUntil([&] { return p->form.focusWidget() == Edit(23); }, 1000))
        << "the focus goes back to the field";
}

TEST_F(SettingsTest, LinkedTotalVoltageFieldsSettleEachOther) {
    Line(Measurement("GS450h", 20, 5, 15.0));
    // 300 in the total maximum gives 7,5 in field 22, which is 300 / 40; 6 in field 24 gives 240
    // in field 21, which is 6 × 40; and 3 in field 25, once left, turns field 21 to 360.
    Edit(20)->setText("300");
    EXPECT_EQ(Edit(22)->text(), LocalQ("7,5"));
    EXPECT_FLOAT_EQ(p->state.MaxTotalVoltage, 300.0f);
    Edit(24)->setText("6");
    EXPECT_EQ(Edit(21)->text(), "240");
    EXPECT_FLOAT_EQ(p->state.MinTotalVoltage, 240.0f);
    Edit(25)->setText("3");
    Leave(25);
    EXPECT_EQ(Edit(21)->text(), "360");
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(SettingsTest, PairsOfTheTotalChangeTheThresholds) {
    Line(Measurement("Camry", 17, 4, 15.0));
    // CheckBox 65 + n is pair n's box for the total, so this click takes pair 1 out of 17, and the
    // count labels and both thresholds follow the count of 16.
    p->form.CheckBox[66]->click();
    EXPECT_EQ(p->state.TotalPairCount, 16);
    EXPECT_EQ(p->form.Label[37]->text(), "x 16 =");
    EXPECT_EQ(p->form.Label[38]->text(), "x 16 =");
    EXPECT_EQ(Edit(20)->text(), LocalQ("273,6"));
    EXPECT_EQ(Edit(21)->text(), "208");
    EXPECT_FALSE(p->state.PairInTotal[1]);

    Line(Measurement("Voxy", 14, 4, 15.0));
    // Pair 1 stays out from before, so taking pair 5 out of the 14 Voxy pairs leaves 12.
    p->form.CheckBox[70]->click();
    EXPECT_EQ(p->state.TotalPairCount, 12);
    p->form.CheckBox[85]->click();
    EXPECT_EQ(p->state.TotalPairCount, 12) << "pair 20 is beyond the pair count";

    // CheckBox 46 switches off pair 1's stop, apart from its box for the total.
    p->form.CheckBox[46]->click();
    EXPECT_FALSE(p->state.PairStopEnabled[1]);
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(SettingsTest, NoPairInTheTotalCommitsTheThresholdAndSaysWhy) {
    Line(Measurement("Akva", 10, 4, 15.0));
    for (int pair = 1; pair <= 10; ++pair)
        p->form.CheckBox[65 + pair]->click();
    EXPECT_EQ(p->state.TotalPairCount, 0);
    QString element = Edit(22)->text();
    // With no pair in the total, the threshold is still committed, but field 22 keeps its text and
    // a box says it was not recalculated.
    Edit(20)->setText("250");
    EXPECT_FLOAT_EQ(p->state.MaxTotalVoltage, 250.0f);
    EXPECT_EQ(Edit(22)->text(), element);
    ASSERT_FALSE(boxes.Texts().empty());
    EXPECT_TRUE(boxes.Texts().back().contains("не пересчитано"));
}

TEST_F(SettingsTest, DischargeAllGreysOutTheMinimumSettings) {
    // Discharge-all disables the minimum fields and their labels while its own level field 30
    // stays enabled; the greyed field keeps 11,2, and a second click enables it again.
    p->form.CheckBox[86]->click();
    for (QWidget* w :
         {static_cast<QWidget*>(Edit(3)), static_cast<QWidget*>(Edit(21)),
          static_cast<QWidget*>(Edit(24)), static_cast<QWidget*>(Edit(25)),
          static_cast<QWidget*>(p->form.Label[10]), static_cast<QWidget*>(p->form.Label[40])}) {
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    }
    EXPECT_TRUE(Edit(30)->isEnabled());
    EXPECT_EQ(Edit(3)->text(), LocalQ("11,2"));
    p->form.CheckBox[86]->click();
    EXPECT_TRUE(Edit(3)->isEnabled());
}
