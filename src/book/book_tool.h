#pragma once

#include <QStringList>

namespace book {

// vandrel-book COMMAND ... [--book FILE|URI]: the pack book from the command line, a file's
// or a server's (postgresql://USER@HOST:PORT/DB?sslmode=...; the password from libpq's
// PGPASSWORD or ~/.pgpass).
//   import DIR|LOG... [--pack LABEL] [--donor]   records logs
//   packs [TEXT]                                  one pack a line, tab-separated
//   cycles LABEL                                  one cycle a line
//   compare LABEL [--before LOG] [--after LOG] [--out DIR] [--csv] [--force]
//   match LABEL                                   donor pairs for the pairs to replace
// Messages in Russian on stderr, results on stdout. Returns 0 when all went well, 1 when
// something failed, 2 for a command line it does not understand.
int RunBookTool(const QStringList& arguments);

}  // namespace book
