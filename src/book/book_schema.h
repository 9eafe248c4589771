#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace book {

// The engines the store speaks to. The schema and the queries are plain SQL that means
// the same to both; what differs (the id column, the version's place, how a writing
// transaction begins) is answered here and nowhere else.
enum class Engine { Sqlite };

// One step of the schema: the statements that take a book from `version - 1` to `version`.
struct Migration {
    int version = 0;
    QStringList statements;
};

// Every step from an empty file, in order. A book is never taken down a version.
const std::vector<Migration>& Migrations(Engine engine);

// The version this program writes: the last step's.
int CurrentVersion();

// How a transaction that will write begins, so two programs never both read and then
// wait on each other to write.
QString BeginWriting(Engine engine);

}  // namespace book
