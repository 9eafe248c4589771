#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/program.h"
#include "app/user_settings.h"
#include "book/book_store.h"
#include "report/report_settings.h"

namespace {

// The window's side of the book: the pack chosen on the settings page, the shop and
// technician, and a book the program cannot use.
class PackBookTest : public ::testing::Test {
  protected:
    void SetUp() override { UserSettings().clear(); }

    std::unique_ptr<Program> Start(Edition edition = Edition::Current) {
        return std::make_unique<Program>(QStringList{"/nonexistent/ttyVANDREL"},
                                         Program::Options{.startTimers = false,
                                                          .logFolder = dir.path(),
                                                          .edition = edition,
                                                          .bookPath = BookPath()});
    }
    QString BookPath() const { return dir.filePath("book.sqlite"); }

    // The text as typed and confirmed with Enter (QTest types ASCII keys only).
    static void Type(QLineEdit* edit, const QString& text) {
        edit->setFocus();
        edit->setText(text);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    QTemporaryDir dir;
};

TEST_F(PackBookTest, ChosenPackIsKeptAndATypedLabelChoosesItInAnyCase) {
    {
        book::Store store(BookPath());
        for (QString label : {"А123ВС", "Донор-1"}) {
            book::Pack pack;
            pack.label = label;
            ASSERT_FALSE(store.AddPack(pack));
        }
    }
    auto p = Start();
    QComboBox* box = p->form.PackBox;
    QStringList listed;
    for (int i = 0; i < box->count(); ++i)
        listed << box->itemText(i);
    listed.sort();
    EXPECT_EQ(listed, QStringList({"", "А123ВС", "Донор-1"}));
    EXPECT_FALSE(p->book.ChosenPack());

    Type(box->lineEdit(), "а123вс");
    ASSERT_TRUE(p->book.ChosenPack());
    EXPECT_EQ(p->book.ChosenPack()->label, "А123ВС");
    EXPECT_EQ(box->currentText(), "А123ВС");

    Type(box->lineEdit(), "Х999");
    EXPECT_TRUE(p->form.BookProblemLine->text().contains("«Х999»"))
        << p->form.BookProblemLine->text().toStdString();
    EXPECT_EQ(p->book.ChosenPack()->label, "А123ВС");
    EXPECT_EQ(box->currentText(), "А123ВС");

    Type(p->form.ShopEdit, "Ток и Ко");
    Type(p->form.TechnicianEdit, "Петров");
    p.reset();

    auto again = Start();
    ASSERT_TRUE(again->book.ChosenPack());
    EXPECT_EQ(again->book.ChosenPack()->label, "А123ВС");
    EXPECT_EQ(again->form.PackBox->currentText(), "А123ВС");
    EXPECT_EQ(again->form.ShopEdit->text(), "Ток и Ко");
    const report::Heading heading = again->book.HeadingFor(dir.filePath("any.log"));
    EXPECT_EQ(heading.shop, "Ток и Ко");
    EXPECT_EQ(heading.technician, "Петров");
    EXPECT_EQ(heading.pack, "");  // a log the book does not have names no pack

    Type(again->form.PackBox->lineEdit(), "");
    EXPECT_FALSE(again->book.ChosenPack());
}

TEST_F(PackBookTest, DamagedBookIsNamedAndNeverWritten) {
    const QByteArray junk(8192, 'x');
    {
        QFile file(BookPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(junk);
    }
    auto p = Start();
    EXPECT_EQ(p->book.Store(), nullptr);
    EXPECT_TRUE(p->form.BookProblemLine->text().contains("book.sqlite"))
        << p->form.BookProblemLine->text().toStdString();
    p->book.CycleEnded();
    p.reset();
    QFile file(BookPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), junk);
}

TEST_F(PackBookTest, EarlierEditionHasNoBook) {
    auto p = Start(Edition::Earlier);
    EXPECT_EQ(p->form.PackBox, nullptr);
    EXPECT_EQ(p->form.BookButton, nullptr);
    EXPECT_EQ(p->form.ShopEdit, nullptr);
    EXPECT_EQ(p->book.Store(), nullptr);
    p.reset();
    EXPECT_FALSE(QFile::exists(BookPath()));
}

}  // namespace
