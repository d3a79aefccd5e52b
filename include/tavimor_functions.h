/* TAVIMOR: the one list of functions.
 *
 * Every REXX name the library knows, in registration order, one row each.
 * The exported declarations (tavimor.h), the library's function table, its
 * entry points and the loader's registrations are all expanded from this
 * list, so a function is added by adding its row here and writing its body.
 *
 *   F(name, rule, count, whole)   a function with an entry point
 *   N(name, rule, count, whole)   a name in the table with no function behind
 *                                 it (rule no_entry): neither exported nor
 *                                 registered, so a call is "routine not found"
 *
 * rule, count: the arguments a call may have: any (count 0), at_least count
 *              or exactly count; any other call answers status 40.
 * whole:       bit i set: argument i+1 is taken whole; the others are cut at
 *              255 characters.  Every argument ends at its first NUL byte.
 *
 * The bodies (TAVIMOR_FUNCTION(name) in C++) live by subject:
 *   src/cgi/    encoders (url2ascii .. decodestring, doublequoted, ascii2url), form
 *               input and validation (getformdata, getfieldnames,
 *               getfielddata, validate), responses (cgiscripterror,
 *               returnbyhttp, urlredirect, httpcookie)
 *   src/dates/  dates and clock times (gmttimestamp .. m2d, setdatetime)
 *   src/html/   bar graph, calendars and lists (buildhtml*)
 *   src/text/   text-string store (gettextstringname .. addtextstring),
 *               templates (gettextfile), strings (replacestring .. charcount)
 *   src/files/  files and folders (getfile, writetofile, renamefile ..
 *               getdirectoryusage), image sizes (getimagesize)
 *   src/net/    Internet clients (sendsmtp, pop3mail, parsesmtpmsg,
 *               gethttpdocument, ntpdatetime)
 *   src/pdf/    buildpdf
 *   src/frame/  host and version (rebootpc, callrexx, getpath, tavimorversion)
 *
 * Plain C preprocessor, so that the C header can expand it too.
 */
#ifndef TAVIMOR_FUNCTIONS_H
#define TAVIMOR_FUNCTIONS_H

#define TAVIMOR_FUNCTIONS(F, N) \
    F(url2ascii, at_least, 1, 0) \
    F(ascii2html, at_least, 1, 0x3) \
    F(encodestring, exactly, 1, 0) \
    F(decodestring, exactly, 1, 0) \
    F(gmttimestamp, at_least, 1, 0) \
    F(dateadjust, at_least, 2, 0) \
    F(dateverify, at_least, 1, 0) \
    F(datedifference, at_least, 2, 0) \
    F(datewithinrange, at_least, 3, 0) \
    F(dateweekday, at_least, 1, 0) \
    F(d2t, at_least, 1, 0) \
    F(t2d, exactly, 1, 0) \
    F(d2m, at_least, 1, 0) \
    F(m2d, exactly, 1, 0) \
    F(getformdata, any, 0, 0x1) \
    F(getfieldnames, exactly, 1, 0x1) \
    F(getfielddata, at_least, 3, 0xFFFFFFFF) \
    F(buildhtmlgraph, exactly, 3, 0) \
    N(buildhtmlcssgraph, no_entry, 0, 0) \
    F(buildhtmlcalendar, at_least, 3, 0xF) \
    F(buildhtmlcsscalendar, at_least, 3, 0x1F) \
    F(cgiscripterror, any, 0, 0) \
    F(validate, at_least, 1, 0) \
    F(doublequoted, at_least, 1, 0) \
    F(gettextstringname, at_least, 2, 0) \
    F(gettextstring, at_least, 2, 0) \
    F(getalltextstrings, exactly, 1, 0) \
    F(gettextcollection, at_least, 2, 0) \
    F(getalltextcollection, at_least, 2, 0) \
    F(settextstring, at_least, 2, 0) \
    F(settextcollection, at_least, 2, 0) \
    F(addtextstring, at_least, 2, 0) \
    F(gettextfile, at_least, 2, 0) \
    F(getfile, at_least, 2, 0) \
    F(writetofile, exactly, 2, 0) \
    F(sendsmtp, at_least, 5, 0) \
    F(pop3mail, at_least, 5, 0) \
    F(parsesmtpmsg, at_least, 4, 0) \
    F(gethttpdocument, at_least, 1, 0) \
    F(returnbyhttp, at_least, 1, 0) \
    F(urlredirect, at_least, 1, 0) \
    F(ntpdatetime, at_least, 1, 0) \
    F(renamefile, exactly, 2, 0) \
    F(copyfile, exactly, 2, 0) \
    F(deletefile, exactly, 1, 0) \
    F(createdirectory, exactly, 1, 0) \
    F(deletedirectory, at_least, 1, 0) \
    F(copydirectory, at_least, 2, 0) \
    F(getdirectoryusage, at_least, 1, 0) \
    F(getimagesize, at_least, 1, 0) \
    F(replacestring, at_least, 3, 0) \
    F(stemsearch, at_least, 2, 0) \
    F(capitalisestring, at_least, 1, 0) \
    F(stringcase, at_least, 1, 0) \
    F(charcount, at_least, 2, 0) \
    F(buildhtmllist, at_least, 1, 0) \
    F(buildpdf, at_least, 1, 0) \
    F(rebootpc, any, 0, 0) \
    F(setdatetime, at_least, 1, 0) \
    F(httpcookie, at_least, 5, 0) \
    F(callrexx, at_least, 2, 0) \
    F(getpath, at_least, 1, 0) \
    F(tavimorversion, any, 0, 0) \
    F(ascii2url, exactly, 1, 0)

#endif
