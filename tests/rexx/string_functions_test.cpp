// String functions on script variables, called from REXX programs.
#include <gtest/gtest.h>

#include <string>

#include "rexx/python_case.h"
#include "rexx/rexx_harness.h"

using tavimor::test::case_samples;
using tavimor::test::python_case;
using tavimor::test::rexx_value;

namespace {

// One row of a table. The program returns its findings as one string: in "return r v" REXX joins
// the two values with one blank, so status 0 and value "X X X" come back as "0 X X X".
struct Case {
    const char* what;
    const char* program;
    // Compared with the whole result, blanks included. It is a C string and so ends at the first
    // zero byte; programs whose values hold control or non-ASCII bytes can return them through
    // c2x.
    const char* expected;
};

// Taking the array by reference lets N be deduced, so a row can be added without keeping a count.
// No trap is put around the programs: rexx_value fails the test when rc is not 0, so a row that
// expects a REXX error must catch it itself.
template <std::size_t N>
void run_table(const Case (&cases)[N]) {
    // EXPECT rather than ASSERT, so one failing row does not hide the rows after it.
    for (const Case& c : cases) EXPECT_EQ(rexx_value(c.program), c.expected) << c.what << "\n" << c.program;
}

// Goes before a program, since the condition must be enabled before the clause that raises it. The
// closing semicolon keeps the two clauses apart on one line.
const char* const trap = "signal on syntax name t;";
// Goes after the program. The leading newline ends its last clause, which may have no semicolon,
// before the label. A program that returns normally never gets here; after a syntax error rc holds
// the error number, so a wrong call gives "SYNTAX 40".
const char* const trapped = "\nt: return 'SYNTAX' rc";

}  // namespace

// The variable is passed by name, in quotes, then the new text, then the text sought. Status 0
// means the value was stored, even if nothing matched; 1 means the name, such as 'a b', could not
// be set.
TEST(ReplaceString, ModesConditionsAndStatus) {
    // The last two arguments limit a match by its neighbours. In '$1 1' the condition '=#36' (code
    // 36 is "$") changes only the first 1, giving "$one 1", and '!$' only the second, giving "$1
    // one". In the row on the after condition only the first "line" has CR LF behind it, so only
    // that one becomes 4C494E45.
    const Case cases[] = {
        {"default mode ignores case", "v = 'ABC abc AbC'; r = replacestring(' v ', 'X', 'abc'); return r v",
         "0 X X X"},
        {"mode M is exact", "v = 'ABC abc AbC'; r = replacestring('v', 'X', 'abc', 'M'); return r v",
         "0 ABC X AbC"},
        {"mode mixed in any case with blanks",
         "v = 'ABC abc'; r = replacestring('v', 'X', 'abc', ' mixed '); return r v", "0 X X"},
        {"empty replacement deletes", "v = 'a-b-c'; r = replacestring('v', '', '-'); return r v", "0 abc"},
        {"inserted text is not searched again", "v = 'xax'; call replacestring 'v', 'xx', 'x'; return v",
         "xxaxx"},
        {"empty search leaves value", "v = 'abc'; r = replacestring('v', 'z', ''); return r v", "0 abc"},
        {"replacement equal to search", "v = 'abc'; r = replacestring('v', 'b', 'b'); return r v", "0 abc"},
        {"unset variable becomes empty",
         "drop w; r = replacestring('w', 'a', 'b'); return r symbol('W') '<'w'>'", "0 VAR <>"},
        {"before condition (code item)",
         "v = '$1 1'; call replacestring 'v', 'one', '1', , '=#36'; return v", "$one 1"},
        {"before condition, trimmed and negated",
         "v = '$1 1'; call replacestring 'v', 'one', '1', 'EXACT', '  !$  '; return v", "$1 one"},
        {"after condition",
         "v = 'line' || '0d0a'x || 'line.'; call replacestring 'v', 'LINE', 'line', 'EXACT', , '=#1310';"
         "return c2x(v)",
         "4C494E450D0A6C696E652E"},
        {"refused store", "r = replacestring('a b', 'x', 'y'); return r", "1"},
        {"value longer than 255 characters kept whole",
         "v = copies('ab', 300); call replacestring 'v', 'c', 'b'; return length(v) right(v, 4)",
         "600 acac"},
        {"too few arguments", "r = replacestring('v', 'a');return r" , "SYNTAX 40"},
    };
    for (const Case& c : cases) {
        // Only rows whose expected text begins with SYNTAX get the trap. The others run bare, so
        // that an unexpected error shows as a failing rc and not as an ordinary result string.
        const std::string program =
            std::string(c.expected).rfind("SYNTAX", 0) == 0 ? std::string(trap) + c.program + trapped
                                                            : std::string(c.program);
        EXPECT_EQ(rexx_value(program), c.expected) << c.what;
    }
}

TEST(StemSearch, CountsAndResultStems) {
    // Put in front of each program of the first table, hence the closing semicolon. 'ab' is found
    // in items 1 and 2 when case is ignored, but only in item 2 when exact. The index form then
    // stores 2, 1, 2 in res.0 to res.2, the data form the items themselves. With no match only
    // res.0 is reset and an old res.1 stays, so callers must go by res.0.
    const std::string list = "list.0 = 3; list.1 = 'xAby'; list.2 = 'ab'; list.3 = 'cd';";
    const Case cases[] = {
        {"mixed by default", "return stemsearch('ab', 'list')", "2"},
        {"exact", "return stemsearch('ab', ' list. ', 'exact')", "1"},
        {"M is mixed here", "return stemsearch('AB', 'list', 'm')", "2"},
        {"index form",
         "n = stemsearch('ab', 'list', , 'res'); return n res.0 res.1 res.2", "2 2 1 2"},
        {"data form keeps letters",
         "n = stemsearch('ab', 'list', 'MIXED', 'res.', 'd'); return n res.0 res.1 res.2", "2 2 xAby ab"},
        {"no match stores zero count", "res.1 = 'old'; n = stemsearch('zz', 'list', , 'res');"
                                       "return n res.0 res.1",
         "0 0 old"},
        {"empty search text never matches", "n = stemsearch('', 'list', , 'res'); return n res.0", "0 0"},
        {"search text is not trimmed", "return stemsearch(' ab', 'list')", "0"},
    };
    for (const Case& c : cases) EXPECT_EQ(rexx_value(list + c.program), c.expected) << c.what;

    // These rows set their own stem to test how item 0 is read: '+3' counts as 3, while a
    // negative, non-numeric or missing count means no items, and a result stem still gets its 0.
    // Gaps do not shift the indexes: with items 1 and 3 set, the result is 1 and 3.
    const Case counts[] = {
        {"plus sign count", "s.0 = '+3'; s.1 = 'a'; s.2 = 'a'; s.3 = 'a'; return stemsearch('a', 's')", "3"},
        {"negative count", "s.0 = '-3'; s.1 = 'a'; return stemsearch('a', 's', , 'r') r.0", "0 0"},
        {"non-numeric count", "s.0 = 'abc'; s.1 = 'a'; return stemsearch('a', 's')", "0"},
        {"missing count", "drop s.; s.1 = 'a'; return stemsearch('a', 's', , 'r') r.0", "0 0"},
        {"count beyond the items set", "s.0 = 4; s.1 = 'a'; s.3 = 'ya'; return stemsearch('a', 's', , 'r')"
                                       " r.1 r.2",
         "2 1 3"},
    };
    run_table(counts);
}

// Styles differ in what starts a new capital. By default only a blank does, so 'a.b c' becomes
// "A.b C" and a tab does not count; for sentences a full stop does, even with no blank after it,
// so 'one.two. three' becomes "One.Two. Three".
TEST(CapitaliseString, Styles) {
    const Case cases[] = {
        {"every word", "v = 'the QUICK brown fox. it ran'; r = capitalisestring('v'); return r v",
         "0 The Quick Brown Fox. It Ran"},
        {"sentences", "v = 'the QUICK brown fox. it ran'; call capitalisestring 'v', ' sentences'; return v",
         "The quick brown fox. It ran"},
        {"S", "v = 'one.two. three'; call capitalisestring 'v', 's'; return v", "One.Two. Three"},
        {"first", "v = 'the QUICK brown fox. it ran'; call capitalisestring 'v', 'F'; return v",
         "The quick brown fox. it ran"},
        {"leading blanks and stops skipped",
         "v = '  ...hello world'; call capitalisestring 'v', 'first'; return '<'v'>'",
         "<  ...Hello world>"},
        {"stop does not end a word", "v = 'a.b c'; call capitalisestring 'v'; return v", "A.b C"},
        {"lower-cases the rest", "v = 'McDONALD'; call capitalisestring 'v'; return v", "Mcdonald"},
        {"tab is no separator", "v = 'a' || '09'x || 'b c'; call capitalisestring 'v'; return c2x(v)",
         "4109622043"},
        {"refused store", "return capitalisestring('.x')", "1"},
    };
    run_table(cases);
}

// The lone bytes E9 and C9 are not complete UTF-8 characters and must come back unchanged, while
// the ASCII letters around them change case.
TEST(StringCase, AsciiInTheCLocale) {
    const Case cases[] = {
        {"upper", "v = 'abc XYZ' || 'e9'x; r = stringcase('v', 'upper'); return r c2x(v)",
         "0 4142432058595AE9"},
        {"U", "v = 'abc'; call stringcase 'v', ' u '; return v", "ABC"},
        {"default is lower", "v = 'ABC' || 'C9'x; call stringcase 'v'; return c2x(v)", "616263C9"},
        {"other keyword is lower", "v = 'ABC'; call stringcase 'v', 'title'; return v", "abc"},
        {"unset variable", "drop w; r = stringcase('w', 'U'); return r '<'w'>'", "0 <>"},
        {"refused store", "return stringcase('a b')", "1"},
    };
    run_table(cases);
}

// UTF-8 text maps by C.UTF-8 in every script, the same as Python where
// the one-to-one rules and Python's agree; a value of many characters
// (longer than a short argument) comes back whole.
TEST(StringCase, Utf8Text) {
    const auto& samples = case_samples();
    const auto python = python_case(samples);
    // ASSERT, because the loop below indexes python by the position of the sample; a shorter list
    // would be read past its end.
    ASSERT_EQ(python.size(), samples.size());
    // Each sample is pasted into a quoted REXX literal, so it must not contain an apostrophe. The
    // copy l is taken before u is changed, so that both results start from the original text.
    for (std::size_t i = 0; i < samples.size(); ++i)
        EXPECT_EQ(rexx_value("u = '" + samples[i] + "'; l = u; call stringcase 'u', 'U'; call stringcase 'l';"
                             "return u'|'l"),
                  python[i].upper + "|" + python[i].lower)
            << samples[i];
    // In the last row each pair of letters takes four bytes, so 300 copies give length 1200. The
    // two comparisons show that the second letter was capitalised too: 0 against its small form, 1
    // against its capital.
    const Case cases[] = {
        {"sharp s has no one-character capital", "v = 'stra\u00DFe'; call stringcase 'v', 'U'; return v",
         "STRA\u00DFE"},
        {"Turkish letters by C.UTF-8: length changes",
         "v = '\u0131i \u0130I'; w = v; call stringcase 'v', 'U'; call stringcase 'w'; return v'|'w",
         "II \u0130I|\u0131i ii"},
        {"long value", "v = copies('\u00E9\u0416', 300); call stringcase 'v', 'U';"
         "return length(v) (v == copies('\u00C9\u0436', 300)) (v == copies('\u00C9\u0416', 300))",
         "1200 0 1"},
    };
    run_table(cases);
}

// First letters take the plain capital, not a title-case form: U+01C6 becomes U+01C4, not U+01C5.
// Characters without case, such as the last word of the first row, pass through unchanged.
TEST(CapitaliseString, Utf8Text) {
    const Case cases[] = {
        {"every word", "v = '\u00E9COLE stra\u00DFe \u0395\u039B\u0388\u039D\u0397 \u01C6emal \u6771\u4EAC';"
         "call capitalisestring 'v'; return v",
         "\u00C9cole Stra\u00DFe \u0395\u03BB\u03AD\u03BD\u03B7 \u01C4emal \u6771\u4EAC"},
        {"sentences", "v = '\u00E9T\u00C9. \u00E9T\u00C9 \u00C9T\u00C9'; call capitalisestring 'v', 'S'; return v",
         "\u00C9t\u00E9. \u00C9t\u00E9 \u00E9t\u00E9"},
        {"first", "v = '\u017C\u00F3\u0141\u0107 \u017B\u00D3\u0141\u0106'; call capitalisestring 'v', 'F'; return v",
         "\u017B\u00F3\u0142\u0107 \u017C\u00F3\u0142\u0107"},
        // The Kelvin sign (three bytes) lower-cases to "k" (one), the dotless
        // i (two) upper-cases to "I" (one): the rest of the text follows.
        {"capitals of another length", "v = '\u212AELVIN \u0131I \u00C9'; call capitalisestring 'v'; return v",
         "Kelvin Ii \u00C9"},
    };
    run_table(cases);
}

// Just the first character of the second argument is counted: 'ab' in 'banana' gives the 3 a's,
// not the single b. It is not trimmed, so a blank can be counted.
TEST(CharCount, CountsOneByte) {
    const Case cases[] = {
        {"first character only", "v = 'banana'; return charcount('v', 'ab')", "3"},
        {"blank counts", "v = ' a b c '; return charcount('v', ' ')", "4"},
        {"empty counts nothing", "v = 'aaa'; return charcount('v', '')", "0"},
        {"case-sensitive", "v = 'aAaA'; return charcount('v', 'A')", "2"},
        {"value longer than 255", "v = copies('xy', 1000); return charcount('v', 'y') (v == copies('xy', 1000))",
         "1000 1"},
        {"too few arguments", "signal on syntax name t; return charcount('v')\nt: return 'SYNTAX' rc",
         "SYNTAX 40"},
    };
    // The row with too few arguments carries its own trap, as run_table adds none.
    run_table(cases);
}
