// Text shown in the standard fonts and, for the characters they lack, in
// embedded DejaVu subsets; what DejaVu lacks (CJK above all) is shown in a
// subset of the fallback face, which is opened only when such a character
// turns up, so that every other document stays as it was.  A line switches
// fonts only where its characters do, so Latin text stays in the standard
// fonts and an embedded subset holds just the few glyphs the document needs.  The content streams name
// the embedded characters by CIDs given in order of appearance; the glyphs
// they stand for are known only once the subset is made after the last
// page, and the CIDToGIDMap joins the two.
#include "pdf/text_fonts.h"

#include <optional>

#include "frame/fixed_text.h"
#include "frame/utf8.h"
#include "pdf/text_encoding.h"
#include "pdf/true_type.h"
#include "platform/environment.h"
#include "platform/files.h"

namespace tavimor::pdf {

using namespace std::string_view_literals;

namespace {

constexpr std::string_view default_font_folder = "/usr/share/fonts/truetype/dejavu";
// By Style: the face that stands in for each standard font.
constexpr frame::FixedText<20> face_names[4] = {"DejaVuSansMono", "DejaVuSansMono-Bold", "DejaVuSans",
                                                "DejaVuSans-Bold"};
constexpr std::size_t first_embedded = 5;  // /F5 to /F8, by Style; /F9 the fallback
constexpr std::size_t fallback = 4;        // the fallback's place in faces_
constexpr std::string_view default_fallback_font = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

// The six capital letters that mark a subset's name, taken from its
// characters so that the same text gives the same document.
std::string subset_tag(const std::vector<char32_t>& characters) {
    std::uint64_t h = 1469598103934665603ULL;
    for (const char32_t c : characters) h = (h ^ c) * 1099511628211ULL;
    std::string tag;
    for (int i = 0; i < 6; ++i, h /= 26) tag += static_cast<char>('A' + h % 26);
    return tag;
}

void append_line(std::string& out, std::string_view text) {
    out.append(text);
    out.append("\r\n"sv);
}

std::string to_unicode_cmap(const std::vector<char32_t>& characters) {
    std::string m;
    m.reserve(200 + 20 * characters.size());
    append_line(m, "/CIDInit /ProcSet findresource begin");
    append_line(m, "12 dict begin");
    append_line(m, "begincmap");
    append_line(m, "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def");
    append_line(m, "/CMapName /Adobe-Identity-UCS def");
    append_line(m, "/CMapType 2 def");
    append_line(m, "1 begincodespacerange");
    append_line(m, "<0000> <FFFF>");
    append_line(m, "endcodespacerange");
    // At most a hundred entries to a block.
    for (std::size_t from = 0; from < characters.size(); from += 100) {
        const std::size_t to = std::min(characters.size(), from + 100);
        append_number(m, to - from);
        append_line(m, " beginbfchar");
        for (std::size_t i = from; i < to; ++i) {
            m += '<';
            append_hex4(static_cast<unsigned>(i + 1), m);
            m.append("> <"sv);
            append_utf16(characters[i], m);
            append_line(m, ">");
        }
        append_line(m, "endbfchar");
    }
    append_line(m, "endcmap");
    append_line(m, "CMapName currentdict /CMapResource defineresource pop");
    append_line(m, "end");
    m.append("end"sv);
    return m;
}

}  // namespace

TextFonts::TextFonts(std::string_view markup) {
    encoded_ = !is_ascii(markup);
    utf8_ = encoded_ && utf8::is_text(markup);
}

TextFonts::~TextFonts() = default;

TextFonts::Face* TextFonts::face_for(Style style) {
    Face& f = faces_[static_cast<std::size_t>(style)];
    if (!f.tried) {
        f.tried = true;
        f.name = face_names[static_cast<std::size_t>(style)].view();
        const std::string folder =
            platform::environment("TAVIMOR_PDF_FONTS").value_or(std::string(default_font_folder));
        std::string error;
        f.font = platform::font_open(platform::join(folder, f.name + ".ttf"), error);
        if (!f.font && !warned_) {
            warned_ = true;
            platform::font_warning("buildpdf: " + error + "; characters beyond Windows-1252 are shown as ?");
        }
    }
    return f.font ? &f : nullptr;
}

TextFonts::Face& TextFonts::drawing(Face& face, char32_t cp) {
    // Characters met before are settled by the faces' own CID maps.
    if (face.cid.count(cp) != 0) return face;
    Face& f = faces_[fallback];
    if (f.cid.count(cp) != 0) return f;
    if (platform::font_has(*face.font, cp)) return face;
    if (!f.tried) {
        f.tried = true;
        // Quietly left out when it cannot be opened: the characters keep
        // the box they had before there was a fallback.
        const std::string path =
            platform::environment("TAVIMOR_PDF_FALLBACK_FONT").value_or(std::string(default_fallback_font));
        // The file's name makes the font's: only the characters a PDF name
        // takes without escapes.
        std::string_view file = path;
        file = file.substr(file.rfind('/') + 1);
        for (const char c : file.substr(0, file.rfind('.')))
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')
                f.name += c;
        if (f.name.empty()) f.name = "Fallback";
        std::string error;
        f.font = platform::font_open(path, error);
    }
    return f.font && platform::font_has(*f.font, cp) ? f : face;
}

std::uint16_t TextFonts::cid_of(Face& face, char32_t cp) {
    if (const auto it = face.cid.find(cp); it != face.cid.end()) return it->second;
    // CIDs are two bytes: a document with more distinct characters than
    // that shows the rest as .notdef, without a text value.
    if (face.characters.size() >= 0xFFFF) return 0;
    face.characters.push_back(cp);
    const auto cid = static_cast<std::uint16_t>(face.characters.size());
    face.cid.emplace(cp, cid);
    return cid;
}

void TextFonts::show_line(std::string_view text, Style style, long long size, std::string& out) {
    if (!utf8_ || is_ascii(text)) {
        // Bytes are Windows-1252 already, which is what WinAnsiEncoding shows.
        out += '(';
        escape_text(text, out);
        out.append(")'"sv);
        return;
    }
    const std::size_t index = static_cast<std::size_t>(style);
    enum class Open { none, literal, cids } open = Open::none;
    bool fresh = true;   // nothing written for this line yet
    bool shown = false;  // a string was shown: the next one goes on with Tj
    // The current font: null for the standard one, else the embedded face.
    const Face* current = nullptr;
    auto token = [&] {
        if (!fresh) out += ' ';
        fresh = false;
    };
    auto close = [&] {
        if (open == Open::none) return;
        out += open == Open::literal ? ')' : '>';
        out.append(shown ? " Tj"sv : "'"sv);
        shown = true;
        open = Open::none;
    };
    auto set_font = [&](const Face* to) {
        token();
        out += "/F";
        append_number(out, to == nullptr ? 1 + index
                                         : first_embedded + (to == &faces_[fallback] ? fallback : index));
        out += ' ';
        append_number(out, size);
        out.append(" Tf"sv);
        current = to;
    };
    auto open_as = [&](Open kind, const Face* font) {
        if (open == kind && current == font) return;
        close();
        if (current != font) set_font(font);
        token();
        out += kind == Open::literal ? '(' : '<';
        open = kind;
    };
    Face* face = nullptr;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            std::size_t end = pos + 1;
            while (end < text.size() && static_cast<unsigned char>(text[end]) < 0x80) ++end;
            open_as(Open::literal, nullptr);
            escape_text(text.substr(pos, end - pos), out);
            pos = end;
            continue;
        }
        const char32_t cp = utf8::next(text, pos);
        int byte = windows_1252(cp);
        if (byte < 0) {
            if (face == nullptr) face = face_for(style);
            if (face == nullptr) byte = '?';
        }
        if (byte >= 0) {
            open_as(Open::literal, nullptr);
            out += static_cast<char>(byte);  // 0x80 and above: never escaped
        } else {
            Face& by = drawing(*face, cp);
            open_as(Open::cids, &by);
            append_hex4(cid_of(by, cp), out);
        }
    }
    close();
    if (current != nullptr) set_font(nullptr);
}

void TextFonts::write_face(FileWriter& writer, Face& face, std::size_t index, std::string& resources) {
    const std::string program = platform::font_subset(*face.font, face.characters);
    const std::optional<TrueType> font = program.empty() ? std::nullopt : read_true_type(program);
    if (!font && !warned_) {
        warned_ = true;
        platform::font_warning("buildpdf: the font " + face.name + " could not be subset; it is not embedded");
    }
    const std::string base = "/BaseFont /" + subset_tag(face.characters) + "+" + face.name + "\r\n";
    const bool bold = index == static_cast<std::size_t>(Style::courier_bold) ||
                      index == static_cast<std::size_t>(Style::helvetica_bold);

    std::string d = "<<\r\n/Type /FontDescriptor\r\n/FontName ";
    d.append(base, std::string_view("/BaseFont ").size());
    d.append("/Flags "sv);
    append_number(d, 32 + (font && font->fixed_pitch ? 1 : 0));  // nonsymbolic, perhaps fixed pitch
    d.append("\r\n/FontBBox [ "sv);
    if (font) {
        for (const int v : {font->x_min, font->y_min, font->x_max, font->y_max}) {
            append_number(d, font->scaled(v));
            d += ' ';
        }
    } else {
        d.append("0 0 1000 1000 "sv);
    }
    d.append("]\r\n/ItalicAngle "sv);
    append_number(d, font ? font->italic_angle : 0);
    d.append("\r\n/Ascent "sv);
    append_number(d, font ? font->scaled(font->ascent) : 800);
    d.append("\r\n/Descent "sv);
    append_number(d, font ? font->scaled(font->descent) : -200);
    d.append("\r\n/CapHeight "sv);
    append_number(d, font ? font->scaled(font->cap_height) : 700);
    d.append(bold ? "\r\n/StemV 120\r\n"sv : "\r\n/StemV 80\r\n"sv);
    if (font) {
        std::string entries = "/Length1 ";
        append_number(entries, program.size());
        entries.append("\r\n"sv);
        const std::size_t file = writer.add_stream(entries, program);
        d.append("/FontFile2 "sv);
        append_number(d, file);
        d.append(" 0 R\r\n"sv);
    }
    d.append(">>\r\n"sv);
    const std::size_t descriptor = writer.add_object(d);

    std::string c = "<<\r\n/Type /Font\r\n/Subtype /CIDFontType2\r\n" + base +
                    "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>\r\n/FontDescriptor ";
    append_number(c, descriptor);
    c.append(" 0 R\r\n"sv);
    if (font) {
        std::string map(2 * (face.characters.size() + 1), '\0');
        c.append("/DW "sv);
        append_number(c, font->width(0));
        c.append("\r\n/W [ 1 ["sv);
        for (std::size_t i = 0; i < face.characters.size(); ++i) {
            const std::uint16_t glyph = font->glyph(face.characters[i]);
            map[2 * (i + 1)] = static_cast<char>(glyph >> 8);
            map[2 * (i + 1) + 1] = static_cast<char>(glyph & 0xFF);
            c.append(i % 16 == 15 ? "\r\n"sv : " "sv);
            append_number(c, font->width(glyph));
        }
        c.append(" ] ]\r\n/CIDToGIDMap "sv);
        append_number(c, writer.add_stream({}, map));
        c.append(" 0 R\r\n"sv);
    }
    c.append(">>\r\n"sv);
    const std::size_t cid_font = writer.add_object(c);

    const std::size_t to_unicode = writer.add_stream({}, to_unicode_cmap(face.characters));
    std::string t = "<<\r\n/Type /Font\r\n/Subtype /Type0\r\n" + base + "/Encoding /Identity-H\r\n/DescendantFonts [ ";
    append_number(t, cid_font);
    t.append(" 0 R ]\r\n/ToUnicode "sv);
    append_number(t, to_unicode);
    t.append(" 0 R\r\n>>\r\n"sv);
    const std::size_t type0 = writer.add_object(t);

    resources.append(" /F"sv);
    append_number(resources, first_embedded + index);
    resources += ' ';
    append_number(resources, type0);
    resources.append(" 0 R"sv);
}

void TextFonts::finish(FileWriter& writer) {
    std::string resources;
    for (std::size_t i = 0; i < 5; ++i)
        if (faces_[i].font && !faces_[i].characters.empty()) write_face(writer, faces_[i], i, resources);
    writer.add_resources(resources);
}

}  // namespace tavimor::pdf
