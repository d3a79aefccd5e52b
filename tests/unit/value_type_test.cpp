// The value-type check: character sets and the shape rules of each type.
#include <gtest/gtest.h>

#include "cgi/value_type.h"

using tavimor::cgi::check_value_type;

namespace {

struct Case {
    const char* value;
    char type;
    char subtype;
    bool valid;
};

// Uses EXPECT, so one wrong row doesn't hide the rows after it; what names the table in the
// failure message.
void run(const std::vector<Case>& cases, const char* what) {
    for (const Case& c : cases)
        EXPECT_EQ(check_value_type(c.value, c.type, c.subtype), c.valid)
            << what << ": \"" << c.value << "\" type " << c.type << " sub-type " << c.subtype;
}

}  // namespace

// An empty value fails even for T, the widest set here, which takes line ends, tabs and bytes from
// \x80 up but not the control byte \x07. A has no underscore. A type letter outside the known ones
// fails whatever the value is, and so does P with the sub-type X.
TEST(ValueType, CharacterSetsAndEmptyValues) {
    run({
            {"", 'T', '-', false},
            {"", 'A', '-', false},
            {"Anna-Lena & Co. 7", 'A', '-', true},
            {"a_b", 'A', '-', false},
            {"line\r\nnext\ttab \x80\xff", 'T', '-', true},
            {"bell\x07", 'T', '-', false},
            {"x", 'B', '-', false},
            {"x", 'F', '-', false},
            {"x", 'Z', '-', false},
            {"x", '\0', '-', false},
            {"123", 'P', 'X', false},
        },
        "sets");
}

// Only the form counts, so twelve digits are a good I. A minus may stand only in front, and a plus
// is refused. N takes one point at most, with no digit needed before it; a lone "." passes
// although a lone "-" does not.
TEST(ValueType, Numbers) {
    run({
            {"42", 'I', '-', true},   {"-42", 'I', '-', true},  {"+42", 'I', '-', false},
            {"-", 'I', '-', false},   {"4-2", 'I', '-', false}, {"4.2", 'I', '-', false},
            {"999999999999", 'I', '-', true},
            {"3.5", 'N', '-', true},  {"-3.5", 'N', '-', true}, {".5", 'N', '-', true},
            {"1.2.3", 'N', '-', false}, {"-", 'N', '-', false}, {"3-", 'N', '-', false},
            {".", 'N', '-', true},
        },
        "numbers");
}

// A comma needs a digit before it and three digits after it, but the first group may be longer
// than three, as in "1234,567". A point needs two digits after it, so "12.5" and "5." fail. The
// "$" may stand only in front.
TEST(ValueType, Currency) {
    run({
            {"$1,234.50", 'C', '-', true}, {"1234.50", 'C', '-', true}, {"1234", 'C', '-', true},
            {".50", 'C', '-', true},       {"1,234,567", 'C', '-', true}, {"1234,567", 'C', '-', true},
            {"12.5", 'C', '-', false},     {"1,23.45", 'C', '-', false}, {"1$", 'C', '-', false},
            {"12,", 'C', '-', false},      {"1,2", 'C', '-', false},    {",123", 'C', '-', false},
            {"1.2.34", 'C', '-', false},   {"$,123", 'C', '-', false},  {"5.", 'C', '-', false},
        },
        "currency");
}

TEST(ValueType, Dates) {
    run({
            {"31-12-2009", 'D', 'I', true}, {"31-02-2009", 'D', 'I', false},
            {"12-31-2009", 'D', 'A', true}, {"12/31/2009", 'D', 'A', false},
            {"20091231", 'D', 'S', true},   {"31-12-2009", 'D', 'X', true},
            {"07-10-1582", 'D', 'I', false},
        },
        "dates");
}

// For D, the parentheses hold two to four digits and no blank; the closing one may be missing, but
// not the opening one, and a second pair is refused. For I, the plus comes first with a digit
// right after it, single blanks part the groups, and "+1 212" is too short.
TEST(ValueType, Phones) {
    run({
            {"(123) 456 7890", 'P', 'D', true}, {"(12)3456", 'P', 'D', true},
            {"(1234)56", 'P', 'D', true},       {"(123", 'P', 'D', true},
            {"(1)234567", 'P', 'D', false},     {"(12 3) 4", 'P', 'D', false},
            {"123) 456", 'P', 'D', false},      {"(123))4", 'P', 'D', false},
            {"(12345) 6", 'P', 'D', false},     {"(123)(456", 'P', 'D', false},
            {"(123) 456-7890", 'P', 'D', false},
            {"+1 212 5551234", 'P', 'I', true}, {"+44 20 7946 0000", 'P', 'I', true},
            {"+1 12 34 5678", 'P', 'I', false}, {"+1 212", 'P', 'I', false},
            {"1 212 555", 'P', 'I', false},     {"+ 1 212 555", 'P', 'I', false},
            {"+1  212 555", 'P', 'I', false},   {"+1 212 555+1", 'P', 'I', false},
        },
        "phones");
}

// The part before the "@" takes many more characters than the domain: "_" and "+" pass on the left
// and fail on the right. Dots may not lead, end or repeat on either side, a hyphen may not begin
// or end the domain, and the domain needs at least one dot.
TEST(ValueType, EmailAddresses) {
    run({
            {"ab.cd@ef.gh", 'E', '-', true},  {"a=b&c_d-e@x-y.example.org", 'E', '-', true},
            {"ab..cd@ef.gh", 'E', '-', false}, {"abcd@efgh", 'E', '-', false},
            {"abcd@ef.g", 'E', '-', false},
            {"@ef.gh", 'E', '-', false},      {"abcd@", 'E', '-', false},
            {".ab@ef.gh", 'E', '-', false},   {"ab.@ef.gh", 'E', '-', false},
            {"ab@-ef.gh", 'E', '-', false},   {"ab@ef.gh-", 'E', '-', false},
            {"ab@ef..gh", 'E', '-', false},   {"ab@cd@ef.gh", 'E', '-', false},
            {"ab@ef_x.gh", 'E', '-', false},
            // Everyday addresses: plus-addressing, apostrophes, one-letter labels.
            {"o+tag@example.org", 'E', '-', true}, {"o'brien@example.ie", 'E', '-', true},
            {"a@b.org", 'E', '-', true},           {"x@y.co", 'E', '-', true},
            {"abcd@e.gh", 'E', '-', true},         {"a.b.c@d.e.fg", 'E', '-', true},
            {"!#$%&'*+/=?^_`{|}~-@x.org", 'E', '-', true},
            // Still refused: no dot-atom character, a one-letter last label,
            // an empty label, blanks, quotes, brackets.
            {"a\"b@x.org", 'E', '-', false}, {"a b@x.org", 'E', '-', false},
            {"a(b)@x.org", 'E', '-', false},  {"a,b@x.org", 'E', '-', false},
            {"ab@x.y", 'E', '-', false},      {"ab@.x.org", 'E', '-', false},
            {"ab@x..org", 'E', '-', false},   {"ab@x.o+g", 'E', '-', false},
            {"ab@x+y.org", 'E', '-', false},  {"a@b", 'E', '-', false},
        },
        "e-mail");
}
