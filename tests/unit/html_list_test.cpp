// Lists built from lines of text: the flat list with its type and style
// letters, and nested lists from outline markers.
#include <gtest/gtest.h>

#include <string>

#include "html/html_list.h"

using tavimor::html::marker_list;
using tavimor::html::simple_list;

TEST(SimpleList, TypesStylesAndEmptyLines) {
    // A style of 0 means that none was given. The letters are passed as single characters, and
    // their case matters.
    struct Case { const char* text; char type; char style; const char* html; };
    // A style reaches the tag only if it fits the list type: "A" and "i" pass for an ordered list,
    // and "s" and "C" for an unordered one. Others are dropped without an error, while type "d"
    // lets even "z" through. Any run of empty lines between items disappears, yet an empty text
    // still gives one empty item.
    const Case cases[] = {
        {"Red\r\nGreen", 'u', 0, "<ul><li>Red<li>Green</ul>"},
        {"First\r\nSecond", 'o', 'A', "<ol type=A><li>First<li>Second</ol>"},
        {"x", 'o', 'x', "<ol><li>x</ol>"},
        {"x", 'o', 'i', "<ol type=i><li>x</ol>"},
        {"x", 'o', 'D', "<ol><li>x</ol>"},
        {"x", 'u', 's', "<ul type=s><li>x</ul>"},
        {"x", 'u', 'C', "<ul type=C><li>x</ul>"},
        {"x", 'u', '1', "<ul><li>x</ul>"},
        {"x", 'd', 'z', "<dl type=z><li>x</dl>"},
        {"a\r\n\r\nb", 'u', 0, "<ul><li>a<li>b</ul>"},
        {"a\r\n\r\n\r\n\r\nb", 'u', 0, "<ul><li>a<li>b</ul>"},
        {"a\r\nbc\r\n\r\nd", 'u', 0, "<ul><li>a<li>bc<li>d</ul>"},
        {"a\nb\rc", 'u', 0, "<ul><li>a\nb\rc</ul>"},  // only CR LF ends a line
        {"", 'u', 0, "<ul><li></ul>"},
    };
    for (const auto& c : cases) EXPECT_EQ(simple_list(c.text, c.type, c.style), c.html) << c.text;
}

TEST(MarkerList, NestingKindsAndContinuations) {
    struct Case { const char* text; const char* html; };
    // The first character of a line picks the kind of list, and its repetitions give the level.
    // Letters count as markers too, which is why "Apples" loses its first letter. Lines without a
    // marker continue the item: one line end becomes a br and two in a row become a p, so three
    // give both. Text before the first marker is dropped.
    const Case cases[] = {
        {"*Fruit\r\n**Apple\r\n**Pear\r\n*Vegetables",
         "<ul type=Disc><li>Fruit<ul type=Disc><li>Apple<li>Pear</ul><li>Vegetables</ul>"},
        {"#One\r\n#Two", "<ol type=1><li>One<li>Two</ol>"},
        {"Apples", "<ol type=A><li>pples</ol>"},
        {"+a\r\n@@b\r\nii c\r\niiid", "<ul type=Square><li>a<ul type=Circle><li>b<li>c<ol type=i><li>d</ol></ul></ul>"},
        {"aone\r\nItwo", "<ol type=a><li>one<li>two</ol>"},  // the first marker of a list decides it
        {"*a\r\n**b\r\n***c", "<ul type=Disc><li>a<ul type=Disc><li>b<ul type=Disc><li>c</ul></ul></ul>"},
        {"*item\r\nline 2\r\n\r\nline 3\r\n*next", "<ul type=Disc><li>item<br>line 2<p>line 3<li>next</ul>"},
        {"*a\r\n\r\n\r\nb", "<ul type=Disc><li>a<p><br>b</ul>"},
        {"Lines before\r\nthe first\r\n*  first  \r\n", "<ul type=Disc><li>first</ul>"},
        {"**", "<ul type=Disc><li></ul>"},
        // A level that jumps is closed again by the step back to where it started.
        {"*a\r\n***b\r\n*c", "<ul type=Disc><li>a<ul type=Disc><li>b</ul><li>c</ul>"},
        {"*a\r\n***b\r\n**c\r\n*d", "<ul type=Disc><li>a<ul type=Disc><li>b</ul><li>c<li>d</ul>"},
        {"**a\r\n*b", "<ul type=Disc><li>a</ul><ul type=Disc><li>b</ul>"},
    };
    // The fallback text makes a missing list fail as an ordinary mismatch, without reading an
    // empty optional.
    for (const auto& c : cases) EXPECT_EQ(marker_list(c.text).value_or("(none)"), c.html) << c.text;

    // Text without any marker gives no value at all, which a caller can tell from an empty list.
    EXPECT_FALSE(marker_list("no markers\r\nhere"));
    EXPECT_FALSE(marker_list(""));
}
