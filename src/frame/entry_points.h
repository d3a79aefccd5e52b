// Every entry point of the library, in registration order, as an X-macro
// taken from the one list (tavimor_functions.h): X(name, rule, count, whole)
// for each row that has an entry point; the row without one is left out.
// The loader hands the interpreter their addresses from here.
#pragma once

#include "tavimor_functions.h"

#define TAVIMOR_NOT_AN_ENTRY_POINT(name, rule, count, whole)
#define TAVIMOR_ENTRY_POINTS(X) TAVIMOR_FUNCTIONS(X, TAVIMOR_NOT_AN_ENTRY_POINT)
