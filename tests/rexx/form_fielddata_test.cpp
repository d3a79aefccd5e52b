// getfielddata and validate called from REXX: every type with its
// normalisation, check and message, over URL-encoded and multipart data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "rexx/python_case.h"
#include "rexx/rexx_harness.h"

using tavimor::test::case_samples;
using tavimor::test::python_case;
using tavimor::test::rexx_value;

namespace {

struct Case {
    std::string formdata;  // REXX expression
    std::string args;      // the arguments of getfielddata
    std::string var;       // the variable to show
    std::string expected;  // status|value|MESSAGE
};

std::string field(const Case& c) {
    return rexx_value(std::string("crlf = '0d0a'x; wwwformdata = ") + c.formdata +
                      "; message = '-'; rc = getfielddata(" + c.args + "); v = value('" + c.var +
                      "'); return rc'|'v'|'message");
}

void run(const std::vector<Case>& cases, const char* content_type = nullptr) {
    if (content_type) setenv("CONTENT_TYPE", content_type, 1);
    else unsetenv("CONTENT_TYPE");
    for (const Case& c : cases) EXPECT_EQ(field(c), c.expected) << c.formdata << " / " << c.args;
    unsetenv("CONTENT_TYPE");
}

}  // namespace

TEST(GetFieldData, StatusesDefaultsAndRepeatedFields) {
    run({
        {"'name=John+Smith&age=42'", "'name', '0', 'A'", "NAME", "0|John Smith|-"},
        {"'name=John+Smith&age=42'", "'AGE', '', 'I'", "AGE", "0|42|-"},
        {"'Name=x'", "'nAME', '', 'T'", "NAME", "0|x|-"},
        {"'c=1&c=2'", "'c', '', 'T'", "C", "0|1" "\r\n" "2|-"},
        {"'c=1&c=2'", "'c', '', 'A', , , 'V'", "C", "2|1\r\n2|The field \"C\" contains invalid characters."},
        {"'c=&c=2'", "'c', '', 'T'", "C", "0|2|-"},
        {"'x=&y=1'", "'x', '', 'T', , , 'M'", "X", "3||The field \"X\" is mandatory."},
        {"'x=&y=1'", "'x', '', 'T', , , 'V'", "X", "3||-"},
        {"'x=&y=1'", "'x', '', 'N', , , 'M'", "X", "3|0|The field \"X\" is mandatory."},
        {"'x=abcdefgh'", "'x', '5', 'T', , , 'V'", "X",
         "1|abcde|The field \"X\" has been truncated. Only 5 characters are permitted."},
        {"'x=abcdefgh'", "'x', '5', 'T', , , 'v', '  Your name '", "X",
         "1|abcde|The field \"Your name\" has been truncated. Only 5 characters are permitted."},
        {"'x=abcdefgh'", "'x', '5', 'T', , , 'x'", "X", "1|abcde|-"},
        {"'x=abcdefgh'", "'x', 'ten', 'T'", "X", "0|abcdefgh|-"},
        {"'x=abcdefgh'", "'x', '-3', 'T'", "X", "0|abcdefgh|-"},
        {"'a=1'", "'x', '', 'T'", "X", "4||-"},
        {"'a=1'", "'x', '', 'C'", "X", "4|0.00|-"},
        {"'a=1'", "'x', '', 'C', 'w'", "X", "4|0|-"},
        {"'a=1'", "'x', '', 'I'", "X", "4|0|-"},
        {"'a=1'", "'x', '', 'B', 'no'", "X", "0|NO|-"},
        {"'a=1'", "'x', '', 'b'", "X", "0|-|-"},
        {"'a=1'", "'x', '', 'BOX', 'no'", "X", "4||-"},
        {"'a=1'", "'x', '', 'T', , 'other'", "OTHER", "4||-"},
        {"''", "'x', '', 'B', 'no'", "X", "-1||-"},
        {"'  '", "'x', '', 'I', , , 'M'", "X", "-1|0|-"},
        {"'x=1'", "'x', '', 'T', , 'bad name'", "X", "5|X|-"},  // X itself stays unset
        {"'x=%41%4a%2+%%zz%4'", "'x', '', 'T'", "X", "0|AJ2 zz4|-"},
        {"'first+name=Jo&first name=Al'", "'first+name', '', 'T', , 'fn'", "FN", "0|Jo|-"},
        {"'x= padded '", "'x', '', 'T'", "X", "0|padded|-"},
        {"'x=%20'", "'x', '', 'T', , , 'M'", "X", "2||The field \"X\" contains invalid characters."},
        {"'a=1'", "'x', '', 'Q'", "X", "4||-"},
        {"'x=q'", "'x', '', 'Q', , , 'M'", "X", "2|q|The field \"X\" contains invalid characters."},
    });
}

TEST(GetFieldData, TypesAndMessages) {
    run({
        {"'p=%5B123%5D+456+7890'", "'p', '', 'P'", "P", "0|(123) 456 7890|-"},
        {"'p={123}4567890'", "'p', '', 'p', 'x'", "P", "0|(123) 456 7890|-"},
        {"'p=(123)+456-7890'", "'p', '', 'P', , , 'M'", "P",
         "2|(123)456-7890|The field \"P\" contains an invalid phone number. Use format (area-code) number."},
        {"'p=(1)234567'", "'p', '', 'P'", "P", "2|(1)234567|-"},
        {"'p=1+212+5551234'", "'p', '', 'P', 'I'", "P", "0|+1 212 5551234|-"},
        {"'p=%2B1+12+34+5678'", "'p', '', 'P', 'I', , 'M'", "P",
         "2|+1 12 34 5678|The field \"P\" contains an invalid phone number. Use format +country-code area-code "
         "number."},
        {"'p=%2B1+212'", "'p', '', 'P', 'I'", "P", "2|+1 212|-"},
        // A type text longer than one letter gets the letter's characters but
        // none of the whole-text steps, and the general message.
        {"'p=(123)4567890'", "'p', '', 'PHONE', , , 'M'", "P", "0|(123)4567890|-"},
        {"'p=%5B123%5D4567890'", "'p', '', 'PHONE', , , 'M'", "P",
         "2|[123]4567890|The field \"P\" contains invalid characters."},
        {"'m=%241%2C234.50'", "'m', '', 'C'", "M", "0|1234.50|-"},
        {"'m=%241%2C234.50'", "'m', '', 'C', 'W'", "M", "0|1234|-"},
        {"'m=1%2C23.45'", "'m', '', 'C', , , 'M'", "M",
         "2|1,23.45|The field \"M\" contains an invalid currency value."},
        {"'m=12.5'", "'m', '', 'C'", "M", "2|12.5|-"},
        {"'m=.50'", "'m', '', 'C'", "M", "0|0.50|-"},
        {"'d=31%2F12%2F2009'", "'d', '', 'D'", "D", "0|31-12-2009|-"},
        {"'d=31/02/2009'", "'d', '', 'D', , , 'M'", "D",
         "2|31-02-2009|The field \"D\" contains an invalid date. Use format: dd/mm/yyyy."},
        {"'d=02/31/2009'", "'d', '', 'D', 'A', , 'M'", "D",
         "2|02-31-2009|The field \"D\" contains an invalid date. Use format: mm/dd/yyyy."},
        {"'d=12/31/2009'", "'d', '', 'D', 'A'", "D", "0|12-31-2009|-"},
        {"'d=20091231'", "'d', '', 'D', 'S'", "D", "0|20091231|-"},
        {"'d=20091331'", "'d', '', 'D', 'S', , 'M'", "D",
         "2|20091331|The field \"D\" contains an invalid date. Use format: yyyymmdd."},
        {"'d=31.12.2009'", "'d', '', 'D', 'other'", "D", "0|31.12.2009|-"},
        {"'d=31/12/2009abcdef'", "'d', '10', 'D', , , 'M'", "D",
         "1|31-12-2009|The field \"D\" has been truncated. Only 10 characters are permitted."},
        {"'e=ab.cd%40ef.gh'", "'e', '', 'E'", "E", "0|ab.cd@ef.gh|-"},
        {"'e=ab..cd@ef.gh'", "'e', '', 'E', , , 'M'", "E",
         "2|ab..cd@ef.gh|The field \"E\" contains an invalid e-mail address."},
        {"'i=-5'", "'i', '', 'I', 'P', , 'M'", "I", "2|-5|The field \"I\" contains an invalid integer number."},
        {"'i=0'", "'i', '', 'I', 'P'", "I", "0|0|-"},
        {"'i=-0'", "'i', '', 'I', 'P'", "I", "0|-0|-"},
        {"'i=99999999999999999999'", "'i', '', 'I', 'N'", "I", "2|99999999999999999999|-"},
        {"'i=4.2'", "'i', '', 'I'", "I", "2|4.2|-"},
        {"'n=3.5'", "'n', '', 'N', 'N', , 'M'", "N", "2|3.5|The field \"N\" contains an invalid number."},
        {"'n=-3.5'", "'n', '', 'N', 'N'", "N", "0|-3.5|-"},
        {"'n=.5'", "'n', '', 'N'", "N", "0|0.5|-"},
        {"'n=.'", "'n', '', 'N'", "N", "0|0.|-"},
        {"'n=.'", "'n', '', 'N', 'P'", "N", "2|.|-"},
        {"'n=.5'", "'n', '', 'NC'", "N", "0|0.5|-"},
        {"'t=Hello+W%F6rld'", "'t', '', 'T', 'U'", "T", "0|HELLO W\xF6RLD|-"},
        {"'t=Hello+World'", "'t', '', 'A', 'l'", "T", "0|hello world|-"},
        {"'t=Hello'", "'t', '', 'T', 'UPPER'", "T", "0|Hello|-"},
        {"'b=yes'", "'b', '', 'B', 'no'", "B", "0|yes|-"},
        {"'b='", "'b', '', 'B', 'no', , 'M'", "B", "3|NO|The field \"B\" is mandatory."},
        {"'f=abc'", "'f', '', 'F'", "F", "0|abc|-"},
    });
    // Type F over URL-encoded data: no file name, the size of the value.
    EXPECT_EQ(rexx_value("wwwformdata = 'f=%20abc'; rc = getfielddata('f', '', 'F', , 'up');"
                         "return rc'|'up'|'up_name'|'up_size"),
              "0| abc||4");
}

TEST(GetFieldData, TypeTextsLongerThanOneLetter) {
    // The first letter picks the default and the character check; the
    // tidying of a one-letter type is left out, except the "0" before a
    // leading "." that every text of the letters N, C and I gets.
    run({
        {"'a=1'", "'x', '', 'NUMBER'", "X", "4|0|-"},
        {"'a=1'", "'x', '', 'CASH', 'W'", "X", "4|0|-"},
        {"'n=.5'", "'n', '', 'NC'", "N", "0|0.5|-"},
        {"'n=.5'", "'n', '', 'NX'", "N", "0|.5|-"},
        {"'n=-5'", "'n', '', 'IP', 'P'", "N", "0|-5|-"},
        {"'c=$1,234.50'", "'c', '', 'CASH'", "C", "0|$1,234.50|-"},
        {"'d=31-12-2009'", "'d', '', 'DAY'", "D", "0|31-12-2009|-"},
        {"'d=31/12/2009'", "'d', '', 'DAY', , , 'M'", "D",
         "2|31/12/2009|The field \"D\" contains invalid characters."},
        {"'a=1'", "'x', '', 'BOX', 'no'", "X", "4||-"},
    });
}

TEST(GetFieldData, EachReadFollowsTheFormDataAsItStands) {
    // A script's reads of one form, then of the form changed in place
    // (the same length, other values), then of a shorter one.
    EXPECT_EQ(rexx_value("wwwformdata = 'a=1&b=2&c=3'; r = '';"
                         "do 2; do i = 1 to 3; f = word('a b c', i); r = r getfielddata(f, '', 'T') value(f); end; end;"
                         "wwwformdata = 'a=4&b=5&c=6';"
                         "do i = 1 to 3; f = word('c b a', i); r = r getfielddata(f, '', 'T') value(f); end;"
                         "wwwformdata = 'b=9'; a = 'old';"
                         "return r getfielddata('b', '', 'T') b getfielddata('a', '', 'T') a"),
              " 0 1 0 2 0 3 0 1 0 2 0 3 0 6 0 5 0 4 0 9 4 ");
}

TEST(GetFieldData, ContentTypes) {
    run({{"'a=1'", "'a', '', 'T'", "A", "0|1|-"}}, "application/x-www-form-urlencoded; charset=UTF-8");
    run({{"'a=1'", "'a', '', 'T'", "A", "4||-"}, {"'a=1'", "'a', '', 'B', 'd'", "A", "0|D|-"}}, "text/plain");
}

TEST(GetFieldData, Multipart) {
    const std::string body =
        "'--xyz'crlf'Content-Disposition: form-data; name=\"upload\"; filename=\"a.txt\"'crlf"
        "'Content-Type: text/plain'crlf||crlf'a'||'00'x||'b'crlf"
        "'--xyz'crlf'Content-Disposition: form-data; name=\"t\"'crlf||crlf'  hello  'crlf"
        "'--xyz'crlf'Content-Disposition: form-data; name=\"big\"'crlf||crlf||copies('x', 300)||crlf"
        "'--xyz'crlf'Content-Disposition: form-data; name=\"e\"; filename=\"\"'crlf||crlf||crlf"
        "'--xyz--'crlf";
    const std::string open_end =
        "'--xyz'crlf'Content-Disposition: form-data; name=\"t\"'crlf||crlf'v'crlf'  '";
    for (const char* type : {"multipart/form-data; boundary=xyz", "Multipart/Form-Data; boundary=\"xyz\""}) {
        setenv("CONTENT_TYPE", type, 1);
        EXPECT_EQ(rexx_value("crlf = '0d0a'x; wwwformdata = " + body +
                             "; rc = getfielddata('upload', '', 'F');"
                             "return rc c2x(upload) upload_name upload_size"),
                  "0 610062 a.txt 3")
            << type;
        run({{body, "'t', '', 'T'", "T", "0|hello|-"},
             {body, "'big', '', 'T'", "BIG", "0|" + std::string(300, 'x') + "|-"},
             {body, "'e', '', 'F', , , 'M'", "E", "3||The field \"E\" is mandatory."},
             {body, "'none', '', 'T'", "NONE", "4||-"},
             {open_end, "'t', '', 'T'", "T", "0|v|-"},
             {"'--xyz--'", "'t', '', 'T'", "T", "4||-"},
             {"''", "'t', '', 'T'", "T", "-1||-"}},
            type);
    }
    // The upload and its size survive a limit: cut, status 1, no name or size.
    setenv("CONTENT_TYPE", "multipart/form-data; boundary=xyz", 1);
    EXPECT_EQ(rexx_value("crlf = '0d0a'x; wwwformdata = " + body +
                         "; rc = getfielddata('upload', '2', 'F', , 'f');"
                         "return rc c2x(f) '<'f_name'>' f_size"),
              "1 6100 <> 0");
    unsetenv("CONTENT_TYPE");
}

// A multiple choice (a multi-select, boxes of one name) sends its field
// several times: both encodings give every value, in order, joined by CR LF.
TEST(GetFieldData, RepeatedFieldsInBothEncodings) {
    const char* multipart = "multipart/form-data; boundary=xyz";
    // REXX: a part of field n with value v; the closing line.
    const std::string p = "p = '--xyz'crlf'Content-Disposition: form-data; name=\"'; q = '\"'crlf||crlf; e = '--xyz--'crlf;";
    struct Row {
        const char* what;
        const char* type;  // nullptr: URL-encoded
        std::string form;  // REXX expression
        std::string args;
        std::string expected;  // status|value
    } rows[] = {
        {"three choices", nullptr, "'pick=red&pick=green&pick=blue'", "'pick', '', 'T'", "0|red\r\ngreen\r\nblue"},
        {"three choices", multipart, "p'pick'q'red'crlf||p'pick'q'green'crlf||p'pick'q'blue'crlf||e", "'pick', '', 'T'",
         "0|red\r\ngreen\r\nblue"},
        {"apart", nullptr, "'a=1&b=2&A=3'", "'a', '', 'T'", "0|1\r\n3"},
        {"apart", multipart, "p'a'q'1'crlf||p'b'q'2'crlf||p'A'q'3'crlf||e", "'a', '', 'T'", "0|1\r\n3"},
        {"one value", multipart, "p'a'q'1'crlf||p'b'q'2'crlf||e", "'a', '', 'T'", "0|1"},
        {"none after the closing line", multipart, "p'a'q'1'crlf||e||p'a'q'2'crlf", "'a', '', 'T'", "0|1"},
        {"first file only", multipart,
         "'--xyz'crlf'Content-Disposition: form-data; name=\"f\"; filename=\"1.txt\"'crlf||crlf'one'crlf"
         "'--xyz'crlf'Content-Disposition: form-data; name=\"f\"; filename=\"2.txt\"'crlf||crlf'two'crlf||e",
         "'f', '', 'F'", "0|one"},
    };
    for (const Row& r : rows) {
        if (r.type) setenv("CONTENT_TYPE", r.type, 1);
        else unsetenv("CONTENT_TYPE");
        EXPECT_EQ(rexx_value("crlf = '0d0a'x;" + p + "wwwformdata = " + r.form + "; rc = getfielddata(" + r.args +
                             ", , 'v'); return rc'|'v"),
                  r.expected)
            << r.what << (r.type ? " (multipart)" : " (URL-encoded)");
    }
    unsetenv("CONTENT_TYPE");
}

// Uploads as a hostile or careless visitor sends them: an empty file keeps
// its name; control bytes never reach the name a script may save under or
// echo into a header.
TEST(GetFieldData, UploadNames) {
    struct Row {
        const char* filename;  // REXX expression
        const char* content;   // REXX expression
        const char* expected;  // status name size
    } rows[] = {
        {"'empty.txt'", "''", "3 empty.txt 0"},
        {"'shell.rexx'||'00'x||'.gif'", "'GIF89a'", "0 shell.rexx.gif 6"},
        {"'a'crlf'Set-Cookie: x=1.txt'", "'x'", "0 aSet-Cookie: x=1.txt 1"},
        {"'t'||'09'x'a'||'7f1b'x'b'", "'x'", "0 tab 1"},
        {"'caf'||'e9'x", "'x'", "0 caf\xe9 1"},
    };
    setenv("CONTENT_TYPE", "multipart/form-data; boundary=xyz", 1);
    for (const Row& r : rows)
        EXPECT_EQ(rexx_value(std::string("crlf = '0d0a'x; wwwformdata = '--xyz'crlf'Content-Disposition: form-data; "
                                         "name=\"up\"; filename=\"'||") +
                             r.filename + "||'\"'crlf||crlf||" + r.content +
                             "||crlf'--xyz--'; rc = getfielddata('up', '', 'F', , 'f'); return rc f_name f_size"),
                  r.expected)
            << r.filename;
    unsetenv("CONTENT_TYPE");
}

TEST(GetFieldData, MultipartPastTheFirstBytes) {
    // Fields before, across and after the first 64 KB of a long form, with
    // and without the closing line, and a form that fills 64 KB exactly.
    const std::string part = "p = '--xyz'crlf'Content-Disposition: form-data; name=\"'; q = '\"'crlf||crlf;";
    const std::string form = part +
        "f = p't'q'early'crlf || p'pad'q||copies('x', 65000)crlf || p'edge'q||copies('y', 2000)crlf ||"
        "p'up\"; filename=\"u.bin'q||copies('z', 100000)crlf || p't'q'late'crlf;";
    const std::string show =
        "r = ''; do n = 1 to words(names); nm = word(names, n); rc = getfielddata(nm, '', 'T', , 'v');"
        "r = r nm'='rc'/'length(v)'/'left(v, min(5, length(v))); end; return strip(r)";
    setenv("CONTENT_TYPE", "multipart/form-data; boundary=xyz", 1);
    // "t" has a part before the 64 KB and one after them: both are read.
    const std::string want = "t=0/11/early pad=0/65000/xxxxx edge=0/2000/yyyyy up=0/100000/zzzzz none=4/0/";
    const std::string names = "names = 't pad edge up none';";
    EXPECT_EQ(rexx_value("crlf = '0d0a'x;" + form + "wwwformdata = f'--xyz--'crlf;" + names + show), want);
    EXPECT_EQ(rexx_value("crlf = '0d0a'x;" + form + "wwwformdata = f;" + names + show), want);
    // The value of the last part runs to the end when the closing line is missing.
    EXPECT_EQ(rexx_value("crlf = '0d0a'x;" + part + "wwwformdata = p'a'q'1'crlf || p'b'q||copies('w', 70000);" +
                         "names = 'a b';" + show),
              "a=0/1/1 b=0/70000/wwwww");
    EXPECT_EQ(rexx_value("crlf = '0d0a'x;" + part + "f = p'a'q'1'crlf'--xyz--'crlf; f = p'b'q||copies('w', " +
                         "65536 - length(f) - length(p'b'q) - 2)crlf || f; wwwformdata = f;" +
                         "if length(f) <> 65536 then return length(f); names = 'a b';" + show),
              "a=0/1/1 b=0/65420/wwwww");
    unsetenv("CONTENT_TYPE");
}

TEST(Validate, TypesAndLimits) {
    struct Case {
        const char* program;
        const char* expected;
    } cases[] = {
        {"drop v; return validate('v')", "1"},
        {"v = 'abcd'; return validate('v', 3, 'T')", "2"},
        {"v = 'abcd'; return validate('v', 'x', 'T')", "0"},
        {"v = 'abcd'; return validate('v', 4)", "0"},
        {"v = 'ab' || '07'x; return validate('v')", "1"},
        {"v = 'ab' || '07'x; return validate('v', 1)", "2"},
        {"v = 'abcd'; return validate('v', 99999999999, 'T')", "0"},
        {"v = '12/31/2009'; return validate('v', , 'D', 'A')", "1"},
        {"v = '12-31-2009'; return validate('v', , 'd', 'a')", "0"},
        {"v = ' 42'; return validate('v', , 'I')", "1"},
        {"v = '(123) 456 7890'; return validate('v', , 'P', 'D')", "0"},
        {"v = '(123) 456 7890'; return validate('v', , 'P')", "1"},
        {"v = 'a.b@cd.ef'; return validate('v', , 'email')", "0"},
        {"signal on syntax name t; return validate()\nt: return 'SYNTAX' rc", "SYNTAX 40"},
    };
    for (const auto& c : cases) EXPECT_EQ(rexx_value(c.program), c.expected) << c.program;
}

// UTF-8 text, as a form on a UTF-8 page sends it: limits count characters,
// type A takes letters of every script.  Latin-1 bytes keep the byte rules.
TEST(GetFieldData, Utf8LimitsAndLetters) {
    run({
        {"'n=Zo%C3%AB'", "'n', 3, 'A'", "N", "0|Zo\u00EB|-"},
        {"'n=Zo%C3%AB'", "'n', 2, 'T', , , 'M'", "N",
         "1|Zo|The field \"N\" has been truncated. Only 2 characters are permitted."},
        {"'n=%E6%9D%B1%E4%BA%AC%E6%9D%B1'", "'n', 2, 'T'", "N", "1|\u6771\u4EAC|-"},
        {"'n=+%CE%95%CE%BB%CE%AD%CE%BD%CE%B7'", "'n', 6, 'A'", "N", "0|\u0395\u03BB\u03AD\u03BD\u03B7|-"},
        // Not UTF-8 (a lone 0xFF after the e with diaeresis): cut by bytes.
        {"'n=%C3%AB%FF'", "'n', 1, 'T'", "N", "1|\xC3|-"},
        {"'n=Zo%EB'", "'n', 2, 'T'", "N", "1|Zo|-"},
        {"'n=Zo%EB'", "'n', '', 'A'", "N", "2|Zo\xEB|-"},
    });
    struct Row {
        const char* value;
        const char* expected;  // validate's answer for type A
    } rows[] = {
        {"Zo\u00EB \u00D1u\u00F1ez", "0"},
        {"\u0141\u00F3d\u017A & Co.", "0"},
        {"\u0395\u03BB\u03AD\u03BD\u03B7", "0"},
        {"\u0401\u043B\u043A\u0430-7", "0"},
        {"\u6771\u4EAC", "0"},
        {"e\u0301cole", "0"},                                       // an accent sent apart
        {"\u0928\u092E\u0938\u094D\u0924\u0947", "0"},              // vowel signs and a virama
        {"\u0301a", "1"},                                           // a mark with no letter
        {"\u6771\u4EAC\u2605", "1"},                                // a symbol
        {"Zo\u00EB\u00A0x", "1"},                                   // a no-break space
        {"Zo\u00EB_x", "1"},                                        // ASCII keeps its set
    };
    for (const Row& r : rows)
        EXPECT_EQ(rexx_value(std::string("v = '") + r.value + "'; return validate('v', , 'A')"), r.expected) << r.value;
    // validate counts characters too; getfielddata's T takes any of them.
    EXPECT_EQ(rexx_value("v = 'Zo\u00EB'; return validate('v', 3, 'A') validate('v', 2, 'A')"), "0 2");
    run({{"'t=Zo%C3%AB+%E2%98%85+%E6%9D%B1'", "'t', '', 'T'", "T", "0|Zo\u00EB \u2605 \u6771|-"}});
}

// Formats U and L map every script's letters; Python agrees on these.
TEST(GetFieldData, Utf8FormatsUpperAndLower) {
    const auto& samples = case_samples();
    const auto python = python_case(samples);
    ASSERT_EQ(python.size(), samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        for (const char* type : {"A", "T"}) {
            const std::string program = "wwwformdata = 'v=" + samples[i] + "'; call getfielddata 'v', '', '" + type +
                                        "', 'U', 'up'; call getfielddata 'v', '', '" + type +
                                        "', 'L', 'low'; return up'|'low";
            EXPECT_EQ(rexx_value(program), python[i].upper + "|" + python[i].lower) << samples[i] << " type " << type;
        }
    // Where C.UTF-8's one-to-one rules and Python part: the sharp s has no
    // one-character capital, and the dotted capital I lower-cases to "i".
    run({
        {"'v=stra%C3%9Fe'", "'v', '', 'T', 'U'", "V", "0|STRA\u00DFE|-"},
        {"'v=%C4%B1i+%C4%B0I'", "'v', '', 'T', 'U'", "V", "0|II \u0130I|-"},
        {"'v=%C4%B1i+%C4%B0I'", "'v', '', 'T', 'L'", "V", "0|\u0131i ii|-"},
    });
}

// A UTF-8 field name is found in any case of its script, however the
// browser encoded it; ASCII names as before.
TEST(GetFieldData, Utf8FieldNames) {
    const std::string form =
        "'stra%C3%9Fe=1&%C3%89COLE=2&%CF%83%CE%BF%CF%86%CE%AF%CE%B1=3&isim=4&%D0%B8%D0%BC%D1%8F=5&"
        "\u6771\u4EAC=6&%c3%a9t%c3%a9=7&%C3%A9t%C3%A9=8'";
    struct Row {
        const char* name;
        const char* expected;
    } rows[] = {
        {"STRA\u00DFE", "0|1"},
        {"stra%c3%9fe", "0|1"},
        {"STRASSE", "4|"},
        {"\u00E9cole", "0|2"},
        {"\u03A3\u039F\u03A6\u038A\u0391", "0|3"},
        {"\u0418\u041C\u042F", "0|5"},
        {"\u6771\u4EAC", "0|6"},
        {"\u00C9T\u00C9", "0|7\r\n8"},
        {"ISIM", "0|4"},
        {"\u0131s\u0131m", "0|4"},  // the dotless i is a small I
    };
    std::vector<Case> cases;
    for (const Row& r : rows) cases.push_back({form, std::string("'") + r.name + "', '', 'T', , 'v'", "V", r.expected + std::string("|-")});
    run(cases);
    // Without a display name, messages show a UTF-8 name upper-cased.
    run({{"'%C3%A9cole='", "'\u00E9cole', '', 'T', , 'v', 'M'", "V", "3||The field \"\u00C9COLE\" is mandatory."}});

    const std::string parts =
        "'--xyz'crlf'Content-Disposition: form-data; name=\"stra\u00DFe\"'crlf||crlf'1'crlf"
        "'--xyz'crlf'Content-Disposition: form-data; name=\"\u00C9COLE\"'crlf||crlf'2'crlf"
        "'--xyz'crlf'Content-Disposition: form-data; name=\"\u00E9cole\"'crlf||crlf'3'crlf'--xyz--'crlf";
    run({{parts, "'STRA\u00DFE', '', 'T', , 'v'", "V", "0|1|-"},
         {parts, "'\u00E9COLE', '', 'T', , 'v'", "V", "0|2\r\n3|-"},
         {parts, "'STRASSE', '', 'T', , 'v'", "V", "4||-"}},
        "multipart/form-data; boundary=xyz");
}

// An upload's limit stays in bytes, whatever its content.
TEST(GetFieldData, Utf8UploadLimitInBytes) {
    setenv("CONTENT_TYPE", "multipart/form-data; boundary=xyz", 1);
    EXPECT_EQ(rexx_value("crlf = '0d0a'x; wwwformdata = '--xyz'crlf'Content-Disposition: form-data; name=\"f\"; "
                         "filename=\"z.txt\"'crlf||crlf'Zo\u00EB'crlf'--xyz--'crlf;"
                         "rc = getfielddata('f', 3, 'F', , 'f'); return rc c2x(f)"),
              "1 5A6FC3");
    unsetenv("CONTENT_TYPE");
}
