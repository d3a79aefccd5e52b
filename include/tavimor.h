/* TAVIMOR: REXX function package for CGI scripts.
 *
 * The exported interface: the loader and the REXX external functions, in the
 * interpreter's own SAA types; the functions and their argument rules are
 * listed in tavimor_functions.h.  A script makes the loader known and calls it:
 *
 *   call RxFuncAdd 'TavimorLoadFuncs', 'TAVIMOR', 'TavimorLoadFuncs'
 *   call TavimorLoadFuncs
 */
#ifndef TAVIMOR_H
#define TAVIMOR_H

#define INCL_RXSHV
#define INCL_RXFUNC
#include <rexxsaa.h>

#include "tavimor_functions.h"

#ifdef __cplusplus
extern "C" {
#endif

RexxFunctionHandler TavimorLoadFuncs;

/* One entry point for every function of the list (tavimor_functions.h). */
#define TAVIMOR_DECLARE_ENTRY_(name, rule, count, whole) RexxFunctionHandler name;
#define TAVIMOR_NO_ENTRY_(name, rule, count, whole)
TAVIMOR_FUNCTIONS(TAVIMOR_DECLARE_ENTRY_, TAVIMOR_NO_ENTRY_)
#undef TAVIMOR_DECLARE_ENTRY_
#undef TAVIMOR_NO_ENTRY_

#ifdef __cplusplus
}
#endif

#endif
