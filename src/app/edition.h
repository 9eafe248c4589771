#pragma once

// Which edition of the program runs, fixed by the executable at start-up. The earlier
// edition is the one some analyzers were delivered with: technicians who still keep its
// logs and habits run `vandrel-earlier`. Every place where the two behave differently
// reads this value, so searching for `Edition::Earlier` finds each difference.
enum class Edition { Current, Earlier };
