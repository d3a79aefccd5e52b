/* TAVIMOR: REXX function package for CGI scripts.
 *
 * The exported interface: the loader and the REXX external functions, in the
 * interpreter's own SAA types.  A script makes the loader known and calls it:
 *
 *   call RxFuncAdd 'TavimorLoadFuncs', 'TAVIMOR', 'TavimorLoadFuncs'
 *   call TavimorLoadFuncs
 */
#ifndef TAVIMOR_H
#define TAVIMOR_H

#define INCL_RXSHV
#define INCL_RXFUNC
#include <rexxsaa.h>

#ifdef __cplusplus
extern "C" {
#endif

RexxFunctionHandler TavimorLoadFuncs;

/* encoders */
RexxFunctionHandler url2ascii, ascii2html, encodestring, decodestring, doublequoted;
/* dates and times */
RexxFunctionHandler gmttimestamp, dateadjust, dateverify, datedifference, datewithinrange,
    dateweekday, d2t, t2d, d2m, m2d, setdatetime;
/* form input, validation, responses */
RexxFunctionHandler getformdata, getfieldnames, getfielddata, validate, cgiscripterror,
    returnbyhttp, urlredirect, httpcookie;
/* HTML builders */
RexxFunctionHandler buildhtmlgraph, buildhtmlcalendar, buildhtmlcsscalendar, buildhtmllist;
/* text-string store, templates */
RexxFunctionHandler gettextstringname, gettextstring, getalltextstrings, gettextcollection,
    getalltextcollection, settextstring, settextcollection, addtextstring, gettextfile;
/* files and directories */
RexxFunctionHandler getfile, writetofile, renamefile, copyfile, deletefile, createdirectory,
    deletedirectory, copydirectory, getdirectoryusage, getimagesize;
/* Internet clients */
RexxFunctionHandler sendsmtp, pop3mail, parsesmtpmsg, gethttpdocument, ntpdatetime;
/* string functions */
RexxFunctionHandler replacestring, stemsearch, capitalisestring, stringcase, charcount;
/* PDF, host */
RexxFunctionHandler buildpdf, rebootpc, callrexx, getpath, tavimorversion;

#ifdef __cplusplus
}
#endif

#endif
