// The message parser: its pieces (line ends, blocks, header fields and
// parameters, address lists, quoted-printable) as tables, then
// parsesmtpmsg from REXX on small message files, item by item.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "net/mime_decode.h"
#include "net/mime_parser.h"
#include "rexx/allocation_count.h"
#include "rexx/rexx_harness.h"

using tavimor::LineReader;
using namespace tavimor::net;
using namespace tavimor::test;

namespace {

// Every block of text, read with the kinds given in turn.
std::vector<std::pair<std::string, bool>> blocks(std::string_view text, std::vector<BlockKind> kinds,
                                                 std::string_view boundary = "b") {
    LineReader in(text);
    std::vector<std::pair<std::string, bool>> out;
    for (const BlockKind k : kinds) {
        std::string block;
        bool finished = false;
        read_block(in, k, boundary, block, finished);
        out.emplace_back(block, finished);
    }
    return out;
}

using Blocks = std::vector<std::pair<std::string, bool>>;

std::string from_hex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

struct Parsed {
    std::string status;
    std::string count;  // MSG.0
    std::vector<std::vector<std::string>> items;  // per item: S.n, S.n.0, then its tails
};

const char* const dumper =
    "r = parsesmtpmsg(arg(1), arg(2), 'x', 'y')\n"
    "if r <> 0 & symbol('MSG.0') <> 'VAR' then return r\n"
    "out = r msg.0; list = arg(3)\n"
    "if list = '' then do i = 1 to msg.0; list = list i; end\n"
    "do w = 1 to words(list); i = word(list, w)\n"
    "  out = out '/' 'x'c2x(msg.i) 'x'c2x(msg.i.0)\n"
    "  if msg.i = 'BODY' then do j = 1 to 4; out = out 'x'c2x(msg.i.j); end\n"
    "  else if msg.i.0 = 1 then do\n"
    "    out = out 'x'c2x(msg.i.1) 'x'c2x(msg.i.1.0)\n"
    "    do k = 1 to msg.i.1.0; out = out 'x'c2x(msg.i.1.k); end\n"
    "  end\n"
    "  else do j = 1 to 2; out = out 'x'c2x(msg.i.j); end\n"
    "end\n"
    "return out";

// Runs parsesmtpmsg on a file holding message and reads the stem back: the
// items listed (numbers apart by blanks), or all of them.
Parsed parse_file(const std::string& path, const std::string& stem = "msg", const std::string& items = "") {
    const std::string out = rexx_value(dumper, {path, stem, items});
    Parsed p;
    std::istringstream words(out);
    words >> p.status >> p.count;
    for (std::string w; words >> w;) {
        if (w == "/") {
            p.items.emplace_back();
        } else if (!p.items.empty()) {
            p.items.back().push_back(from_hex(std::string_view(w).substr(1)));
        }
    }
    return p;
}

Parsed parse(const std::string& message) {
    const std::string path = temp_dir() + "/message.eml";
    std::ofstream(path, std::ios::binary) << message;
    return parse_file(path);
}

using Item = std::vector<std::string>;

Item to(std::vector<std::string> addresses) {
    Item i{"HEADER", "1", "To", std::to_string(addresses.size())};
    i.insert(i.end(), addresses.begin(), addresses.end());
    return i;
}
Item cc(std::vector<std::string> addresses) {
    Item i = to(std::move(addresses));
    i[2] = "Cc";
    return i;
}
Item from(std::string v) { return {"HEADER", "2", "From", std::move(v)}; }
Item subject(std::string v) { return {"HEADER", "2", "Subject", std::move(v)}; }
Item body(std::string type, std::string name, std::string content) {
    const std::string length = std::to_string(content.size());
    return {"BODY", "4", std::move(type), std::move(name), std::move(content), length};
}

}  // namespace

TEST(MimeParts, LineEndsAndBlockKinds) {
    // CR LF, lone LF and lone CR all end lines; lines come back with CR LF.
    EXPECT_EQ(blocks("  To: a \r\nFrom: b\n\tSubject: c\r\r\nbody 1\rbody 2\n", {BlockKind::header, BlockKind::rest}),
              (Blocks{{"To: a\r\nFrom: b\r\nSubject: c", false}, {"body 1\r\nbody 2\r\n", true}}));
    // A header without the empty line after it finishes the input.
    EXPECT_EQ(blocks("To: a\r\nFrom: b", {BlockKind::header}), (Blocks{{"To: a\r\nFrom: b", true}}));
    EXPECT_EQ(blocks("To: a\r\n\r\n", {BlockKind::header}), (Blocks{{"To: a", true}}));
    // Parts: the empty line before a boundary line goes with it; the
    // closing boundary finishes the input although lines follow.
    EXPECT_EQ(blocks("preamble\r\n--b\r\nH: 1\r\n\r\ntext\r\n\r\n--b\r\nH: 2\r\n\r\nlast\r\n--b--\r\nepilogue\r\n",
                     {BlockKind::part, BlockKind::part, BlockKind::part}),
              (Blocks{{"preamble", false}, {"H: 1\r\n\r\ntext", false}, {"H: 2\r\n\r\nlast", true}}));
    // Only one empty line is taken; a line that is not exactly the
    // boundary is content; the end of the input ends a part.
    EXPECT_EQ(blocks("--b\r\nx\r\n\r\n\r\n--b \r\n--bb\r\n---b\r\n--b\r\ny\r\n", {BlockKind::part, BlockKind::part, BlockKind::part}),
              (Blocks{{"", false}, {"x\r\n\r\n\r\n--b \r\n--bb\r\n---b", false}, {"y", true}}));
    EXPECT_EQ(blocks("--b\r\n\r\n--b--", {BlockKind::part, BlockKind::part}), (Blocks{{"", false}, {"", true}}));
}

TEST(MimeParts, HeaderFieldsAndParameters) {
    const std::string header =
        "Reply-To: reply@x.test\r\n"
        "X-From: prefixed@x.test\r\n"
        "from: sender@x.test\r\n"
        "To:close@x.test\r\n"
        "Subject: first line\r\n"
        "  second line\r\n"
        "Content-Type: multipart/mixed;\r\n"
        "\tBOUNDARY= \"b-1 2\"; charset=x\r\n"
        "Content-Disposition: attachment; filename=report.pdf; size=10\r\n"
        "X-Plain: inline;filename=last.txt\r\n"
        "X-Open: name=\"unclosed\r\n"
        "X-List: a,\r\n"
        "  b,\r\n"
        "  c\r\n"
        "Cc: \r\n";
    struct Case {
        const char* name;
        const char* parameter;
        FieldMode mode;
        std::string want;
    } cases[] = {
        {"To", "", FieldMode::value, "close@x.test"},  // Reply-To is not To
        {"FROM", "", FieldMode::value, "sender@x.test"},
        {"Subject", "", FieldMode::value, "first line"},  // folding without ";" or "," ends the value
        {"Content-Type", "", FieldMode::value, "multipart/mixed;\r\n\tBOUNDARY= \"b-1 2\"; charset=x"},
        {"Content-Type", "boundary", FieldMode::value, "b-1 2"},
        {"Content-Type", "charset", FieldMode::value, "x"},
        {"Content-Type", "multipart/mixed", FieldMode::exists, "multipart/mixed"},
        {"Content-Type", "text/plain", FieldMode::exists, ""},
        {"Content-Type", "name", FieldMode::value, ""},
        {"Content-Disposition", "filename", FieldMode::value, "report.pdf"},
        {"X-Plain", "filename", FieldMode::value, "last.txt"},
        {"X-Open", "name", FieldMode::value, "unclosed"},
        {"X-List", "", FieldMode::value, "a,\r\n  b,\r\n  c"},
        {"Cc", "", FieldMode::value, ""},
        {"Bcc", "", FieldMode::value, ""},
        {"Content", "", FieldMode::value, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(get_header_field(header, c.name, c.parameter, c.mode), c.want) << c.name << " " << c.parameter;
}

TEST(MimeParts, AddressListsAndQuotedPrintable) {
    using V = std::vector<std::string>;
    EXPECT_EQ(split_addresses(""), V{});
    EXPECT_EQ(split_addresses("a@x.test"), V{"a@x.test"});
    EXPECT_EQ(split_addresses("\"Doe, Ann\" <ann@x.test>, bob@x.test"), (V{"\"Doe, Ann\" <ann@x.test>", "bob@x.test"}));
    EXPECT_EQ(split_addresses("a@x.test,\r\n     b@x.test"), (V{"a@x.test", "b@x.test"}));

    struct Case {
        std::string text, want;
    } cases[] = {
        {"caf=E9 =3d=3D", "caf\xE9 =="},
        {"soft=\r\nbreak", "softbreak"},
        {"soft=\r\n=41fter", "softAfter"},  // a code right after a soft break
        {"=\r\n=\r\n", ""},
        {"a=\r\nb\r\nc", "ab\r\nc"},
        {"=G1 =4 = =", "=G1 =4 = ="},  // not codes: kept
        {"end=4", "end=4"},
        {"=0D=0A", "\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(quoted_printable_decode(c.text), c.want) << c.text;
    EXPECT_EQ(decode_body("Zm9v\r\nYmFy", "BASE64"), "foobar");
    EXPECT_EQ(decode_body("a=41", "7BIT"), "a=41");
}

TEST(ParseSmtpMsg, MailWithTextAndAttachment) {
    // Laid out the way our own mail sender writes a message.
    const std::string message =
        "To: ann@dest.test,\r\n"
        "     \"Doe, Bob\" <bob@dest.test>\r\n"
        "Cc: cy@dest.test\r\n"
        "Reply-To: office@site.test\r\n"
        "From: web@site.test\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed;\r\n"
        "              boundary=\"--_=_=_B_1_=_=_\"\r\n"
        "Subject: Monthly report\r\n"
        "\r\n"
        "----_=_=_B_1_=_=_\r\n"
        "Content-Type: text/plain; charset=\"iso-8859-1\"\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n"
        "\r\n"
        "Caf=E9 prices=3A 100=25=\r\n"
        "=0D=0Anext line\r\n"
        "\r\n"
        "----_=_=_B_1_=_=_\r\n"
        "Content-Type: application/octet-stream; name=\"data.bin\"\r\n"
        "Content-Disposition: attachment; filename=\"data.bin\"\r\n"
        "Content-Transfer-Encoding: base64\r\n"
        "\r\n"
        "AAEC/w0KLg0K\r\n"
        "\r\n"
        "----_=_=_B_1_=_=_--\r\n";
    const Parsed p = parse(message);
    EXPECT_EQ(p.status, "0");
    EXPECT_EQ(p.items, (std::vector<Item>{
                           to({"ann@dest.test", "\"Doe, Bob\" <bob@dest.test>"}),
                           cc({"cy@dest.test"}),
                           from("web@site.test"),
                           subject("Monthly report"),
                           body("TEXT/PLAIN; CHARSET=\"ISO-8859-1\"", "", "Caf\xE9 prices: 100%\r\nnext line"),
                           body("Attachment", "data.bin", std::string("\0\x01\x02\xFF\r\n.\r\n", 9)),
                       }));
}

TEST(ParseSmtpMsg, SinglePartMessages) {
    struct Case {
        const char* what;
        std::string message;
        std::vector<Item> body_items;
    } cases[] = {
        {"no Content-Type", "Subject: s\r\n\r\nline 1\r\nline 2", {body("text/plain", "", "line 1\r\nline 2\r\n")}},
        {"html, lone LF line ends", "Content-Type: TEXT/HTML; charset=utf-8\n\n<p>x</p>\n",
         {body("text/html", "", "<p>x</p>\r\n")}},
        {"named file", "Content-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"r.pdf\"\r\n"
                       "Content-Transfer-Encoding: BASE64\r\n\r\nJVBERg==\r\n",
         {body("Attachment", "r.pdf", "%PDF")}},
        {"multipart type without boundary", "Content-Type: multipart/alternative\r\n\r\nraw\r\n",
         {body("multipart/alternative", "", "raw\r\n")}},
        {"unknown type", "Content-Type: image/png\r\n\r\nx", {body("text/plain", "", "x\r\n")}},
        {"no empty line after the header", "Subject: s\r\nFrom: f", {}},
        {"nothing after the empty line", "Subject: s\r\n\r\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Parsed p = parse(c.message);
        EXPECT_EQ(p.status, "0");
        ASSERT_EQ(p.items.size(), 4 + c.body_items.size());
        EXPECT_EQ(std::vector<Item>(p.items.begin() + 4, p.items.end()), c.body_items);
        EXPECT_EQ(p.items[0], to({}));  // always written, empty
    }
}

TEST(ParseSmtpMsg, HeaderFieldsTakenOnlyByTheirOwnName) {
    const Parsed p = parse(
        "Reply-To: reply@x.test\r\n"
        "Resent-From: resent@x.test\r\n"
        "Subject: folded subject\r\n"
        "  continued\r\n"
        "From: \"Ann\" <ann@x.test>\r\n"
        "\r\n"
        "b");
    ASSERT_EQ(p.items.size(), 5u);
    EXPECT_EQ(p.items[0], to({}));
    EXPECT_EQ(p.items[1], cc({}));
    EXPECT_EQ(p.items[2], from("\"Ann\" <ann@x.test>"));
    EXPECT_EQ(p.items[3], subject("folded subject"));
}

TEST(ParseSmtpMsg, MultipartShapes) {
    const std::string head = "Content-Type: multipart/mixed; boundary=xyz\r\n\r\npreamble text\r\n--xyz\r\n";
    struct Case {
        const char* what;
        std::string rest;
        std::vector<Item> body_items;
    } cases[] = {
        // The last part ends at the end of the file.
        {"missing closing boundary",
         "Content-Type: text/plain\r\n\r\none\r\n--xyz\r\nContent-Type: text/html\r\n\r\ntwo\r\n",
         {body("TEXT/PLAIN", "", "one"), body("TEXT/HTML", "", "two")}},
        // No empty line before the boundary: the last line stays whole.
        {"no empty line before boundaries",
         "Content-Transfer-Encoding: base64\r\n\r\nYWJj\r\nZGVm\r\n--xyz\r\n\r\nheaderless\r\n--xyz--\r\n",
         {body("", "", "abcdef"), body("", "", "headerless")}},
        {"nested multipart kept raw",
         "Content-Type: multipart/alternative; boundary=\"in\"\r\n\r\n--in\r\n\r\nx\r\n--in--\r\n\r\n--xyz--\r\n",
         {body("MULTIPART/ALTERNATIVE; BOUNDARY=\"IN\"", "", "--in\r\n\r\nx\r\n--in--")}},
        {"header only part", "Content-Type: text/plain\r\n--xyz--", {body("TEXT/PLAIN", "", "")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Parsed p = parse(head + c.rest);
        EXPECT_EQ(p.status, "0");
        ASSERT_GE(p.items.size(), 4u);
        EXPECT_EQ(std::vector<Item>(p.items.begin() + 4, p.items.end()), c.body_items);
    }
    // The closing boundary before any part: header items only.
    EXPECT_EQ(parse("Content-Type: multipart/mixed; boundary=b\r\n\r\n--b--\r\n--b\r\nx\r\n").items.size(), 4u);
}

TEST(ParseSmtpMsg, RefusedFilesAndStems) {
    const std::string dir = temp_dir();
    std::ofstream(dir + "/m.eml") << "Subject: s\r\n\r\nx\r\n";
    // "1" writes no variable; the dumper then returns the status alone.
    for (const std::string& name : {std::string(), dir + "/missing.eml", dir + "/no/such/folder/m.eml", dir,
                                    std::string("C:\\mail\\m.eml")})
        EXPECT_EQ(parse_file(name).status, "1") << name;
    EXPECT_EQ(rexx_value("return parsesmtpmsg(arg(1), 'a b', '', '')", {dir + "/m.eml"}), "2");
    // The stem name is upper-cased and gets its dot.
    EXPECT_EQ(rexx_value("r = parsesmtpmsg(arg(1), 'out', '', ''); return r out.0 out.5 out.5.3", {dir + "/m.eml"}),
              "0 5 BODY x\r\n");
    EXPECT_EQ(rexx_value("signal on syntax name t; x = parsesmtpmsg('a', 'b', 'c'); return 'no';"
                         "t: return 'SYNTAX' rc"),
              "SYNTAX 40");
}

TEST(ParseSmtpMsg, MessageOfTwentyThousandParts) {
    // A sender's many small parts: each part's tails (i.0 to i.4) once
    // made every write of the stem rebuild the interpreter's table of its
    // tails (80,000 parts took a minute, 20,000 asked some 50 GB of memory).
    // The stem is laid out as for a small message, every thousandth part
    // an attachment, and the call asks memory in proportion to the parts.
    std::string message = "To: a@x.test, b@x.test\r\nContent-Type: multipart/mixed; boundary=\"p\"\r\n\r\n";
    for (int i = 1; i <= 20000; ++i) {
        message += "--p\r\n";
        if (i % 1000 == 0)
            message += "Content-Disposition: attachment; filename=\"f" + std::to_string(i) +
                       ".bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\nAAEC\r\n";
        else
            message += "Content-Type: text/plain\r\n\r\npart " + std::to_string(i) + "\r\n";
    }
    message += "--p--\r\n";
    const std::string path = temp_dir() + "/many.eml";
    std::ofstream(path, std::ios::binary) << message;
    Parsed p;
    const std::size_t bytes = bytes_asked_during([&] { p = parse_file(path, "msg", "1 4 5 1004 10005 20003 20004"); });
    if (allocations_counted) {
        EXPECT_LT(bytes / 20000, 4096u) << bytes;
    }
    EXPECT_EQ(p.status, "0");
    EXPECT_EQ(p.count, "20004");
    EXPECT_EQ(p.items, (std::vector<Item>{
                           to({"a@x.test", "b@x.test"}),
                           subject(""),
                           body("TEXT/PLAIN", "", "part 1"),
                           body("Attachment", "f1000.bin", std::string("\0\x01\x02", 3)),
                           body("TEXT/PLAIN", "", "part 10001"),
                           body("TEXT/PLAIN", "", "part 19999"),
                           body("Attachment", "f20000.bin", std::string("\0\x01\x02", 3)),
                       }));
}
