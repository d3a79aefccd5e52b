// Page layout of the markup: text lines that flow, wrap and break into
// pages by themselves, labels, rectangles, lines, divisions and page breaks,
// turned into one content stream per page.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pdf/pdf_file.h"
#include "pdf/text_fonts.h"

namespace tavimor::pdf {

// The moment a document is made, written out as its three uses need it.
struct Stamp {
    std::string creation;  // "yyyymmddhhnnss" for the information dictionary
    std::string date;      // "dd-mm-yyyy" for %DATE
    std::string time;      // "hh:nn:ss am/pm" for %TIME
};

// The fill operand "r g b rg" of a colour word RRGGBB (digits and upper-case
// "A" to "F"), each share of 255 written as "%.15g" cut to six characters;
// nullopt for any other word.
std::optional<std::string> colour_operand(std::string_view word);

// Lays out every page of markup into writer (at least one page), its text
// shown in fonts (made for the same markup).
void layout_pages(std::string_view markup, const Stamp& stamp, TextFonts& fonts, FileWriter& writer);

// The complete PDF document of markup; an empty markup counts as seven blanks.
std::string make_document(std::string_view markup, std::string_view title, std::string_view subject,
                         std::string_view author, const Stamp& stamp);

}  // namespace tavimor::pdf
