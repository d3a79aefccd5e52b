// The embedded fonts' raw material: HarfBuzz's subset of a DejaVu face
// holds the characters asked for and no others, and the TrueType reader
// finds the same glyph widths in the subset as in the whole font file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf/true_type.h"
#include "platform/font_subset.h"
#include "rexx/rexx_harness.h"

using tavimor::pdf::read_true_type;

namespace {

const std::string folder = "/usr/share/fonts/truetype/dejavu/";

}  // namespace

TEST(PdfFont, SubsetHoldsTheCharactersAskedForAtTheirWidths) {
    for (const char* name : {"DejaVuSans", "DejaVuSansMono-Bold"}) {
        const std::string path = folder + name + ".ttf";
        const auto whole = read_true_type(tavimor::test::read_file(path));
        ASSERT_TRUE(whole) << path;
        std::string error;
        const auto face = tavimor::platform::font_open(path, error);
        ASSERT_TRUE(face) << error;
        const std::vector<char32_t> asked{U'Ł', U'ź', U'Ω', U'Ж', U'東', U'€'};
        const std::string program = tavimor::platform::font_subset(*face, asked);
        const auto subset = read_true_type(program);
        ASSERT_TRUE(subset) << name;
        EXPECT_LT(program.size(), 20000u) << name;
        EXPECT_EQ(subset->units_per_em, whole->units_per_em);
        for (const char32_t c : asked) {
            if (c == U'東') {
                EXPECT_EQ(whole->glyph(c), 0) << "DejaVu has no CJK glyphs";
                EXPECT_EQ(subset->glyph(c), 0);
                continue;
            }
            ASSERT_NE(whole->glyph(c), 0) << name << " " << static_cast<unsigned>(c);
            ASSERT_NE(subset->glyph(c), 0) << name << " " << static_cast<unsigned>(c);
            EXPECT_EQ(subset->width(subset->glyph(c)), whole->width(whole->glyph(c)))
                << name << " " << static_cast<unsigned>(c);
        }
        for (const char32_t c : {U'A', U'ł', U'ω'}) EXPECT_EQ(subset->glyph(c), 0) << "not asked for";
        EXPECT_EQ(whole->glyph(U'A'), 36) << "format 4 arithmetic";
        if (std::string(name).find("Mono") != std::string::npos) {
            EXPECT_TRUE(subset->fixed_pitch);
            EXPECT_EQ(subset->width(subset->glyph(U'Ж')), 602);
        }
    }
}

TEST(PdfFont, MissingFilesAndDamagedProgramsAreRefused) {
    std::string error;
    EXPECT_FALSE(tavimor::platform::font_open(folder + "NoSuchFace.ttf", error));
    EXPECT_NE(error.find("NoSuchFace.ttf"), std::string::npos) << error;
    const std::string program = tavimor::test::read_file(folder + "DejaVuSans.ttf");
    // Cut short inside its tables, the program is refused or read within
    // its bounds: each cut is a buffer of its own, so that the sanitizer
    // build sees any read beyond it.
    for (const std::size_t size : {0ul, 11ul, 200ul, 4000ul, program.size() / 2}) {
        const std::string cut = program.substr(0, size);
        const auto font = read_true_type(cut);
        if (size < 4000) {
            EXPECT_FALSE(font) << size;
        }
    }
}
