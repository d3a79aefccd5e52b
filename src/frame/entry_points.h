// Every entry point of the library, in the order of the registration table
// (rows without an entry point left out), as an X-macro: the loader takes
// their addresses from here, and a check below keeps the list and the table
// in step.
#pragma once

#define TAVIMOR_ENTRY_POINTS(X) \
    X(url2ascii) \
    X(ascii2html) \
    X(encodestring) \
    X(decodestring) \
    X(gmttimestamp) \
    X(dateadjust) \
    X(dateverify) \
    X(datedifference) \
    X(datewithinrange) \
    X(dateweekday) \
    X(d2t) \
    X(t2d) \
    X(d2m) \
    X(m2d) \
    X(getformdata) \
    X(getfieldnames) \
    X(getfielddata) \
    X(buildhtmlgraph) \
    X(buildhtmlcalendar) \
    X(buildhtmlcsscalendar) \
    X(cgiscripterror) \
    X(validate) \
    X(doublequoted) \
    X(gettextstringname) \
    X(gettextstring) \
    X(getalltextstrings) \
    X(gettextcollection) \
    X(getalltextcollection) \
    X(settextstring) \
    X(settextcollection) \
    X(addtextstring) \
    X(gettextfile) \
    X(getfile) \
    X(writetofile) \
    X(sendsmtp) \
    X(pop3mail) \
    X(parsesmtpmsg) \
    X(gethttpdocument) \
    X(returnbyhttp) \
    X(urlredirect) \
    X(ntpdatetime) \
    X(renamefile) \
    X(copyfile) \
    X(deletefile) \
    X(createdirectory) \
    X(deletedirectory) \
    X(copydirectory) \
    X(getdirectoryusage) \
    X(getimagesize) \
    X(replacestring) \
    X(stemsearch) \
    X(capitalisestring) \
    X(stringcase) \
    X(charcount) \
    X(buildhtmllist) \
    X(buildpdf) \
    X(rebootpc) \
    X(setdatetime) \
    X(httpcookie) \
    X(callrexx) \
    X(getpath) \
    X(tavimorversion)

#include <string_view>

#include "frame/function_table.h"

namespace tavimor::frame {

constexpr bool entry_points_follow_the_table() {
#define TAVIMOR_ENTRY_NAME(f) #f,
    constexpr std::string_view names[] = {TAVIMOR_ENTRY_POINTS(TAVIMOR_ENTRY_NAME)};
#undef TAVIMOR_ENTRY_NAME
    std::size_t next = 0;
    for (const Row& row : function_table) {
        if (row.rule == Rule::no_entry) continue;
        if (next == std::size(names) || names[next] != row.name.view()) return false;
        ++next;
    }
    return next == std::size(names);
}
static_assert(entry_points_follow_the_table(),
              "the entry point list must name the table's rows with entry points, in order");

}  // namespace tavimor::frame
