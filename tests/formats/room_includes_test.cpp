#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>

// Which room of src/ may include which: the pure readers and the platform stand on their
// own, the report reads logs through the readers alone, and no room but the window's parts
// reaches into Program.
TEST(RoomIncludes, EachRoomIncludesOnlyWhatItMay) {
    const QString src = QString(VANDREL_SOURCE_DIR) + "/src/";
    struct Rule {
        const char* room;
        QStringList allowed;    // prefixes of the project's includes it may use
        QStringList forbidden;  // prefixes it may never use, whatever is allowed
    } rules[] = {
        {"formats/", {"formats/", "platform/numtext/"}, {}},
        {"platform/", {"platform/"}, {}},
        {"report/",
         {""},
         {"app/program.h", "app/main_window.h", "app/runtime_state.h", "history/", "cycle/",
          "device/", "link/", "firmware/", "charts/", "book/"}},
    };
    static const QRegularExpression include(R"re(^\s*#\s*include\s+"([^"]+)")re",
                                            QRegularExpression::MultilineOption);
    for (const Rule& rule : rules) {
        int files = 0;
        QDirIterator it(src + rule.room, {"*.h", "*.cpp"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
            ++files;
            const QString text = QString::fromUtf8(file.readAll());
            for (const QRegularExpressionMatch& m : include.globalMatch(text)) {
                const QString name = m.captured(1);
                auto begins = [&](const QStringList& prefixes) {
                    return std::any_of(prefixes.begin(), prefixes.end(),
                                       [&](const QString& p) { return name.startsWith(p); });
                };
                bool ok = begins(rule.allowed) && !begins(rule.forbidden);
                EXPECT_TRUE(ok) << file.fileName().toStdString() << " includes "
                                << name.toStdString();
            }
        }
        EXPECT_GT(files, 0) << rule.room;
    }
}
