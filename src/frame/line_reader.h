// Lines of a text held in memory, as mail messages, text stores and
// templates have them: a line ends at CR LF, at a lone CR or at a lone LF,
// and a last line without a line end still counts.  Lines are views into
// the text; nothing is copied.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace tavimor {

class LineReader {
public:
    explicit LineReader(std::string_view text) : text_(text) {}

    // The next line without its line end; false when none is left.
    bool next(std::string_view& line) {
        if (pos_ >= text_.size()) return false;
        // Where the next CR and LF lie is remembered, so that each byte is
        // searched once even when one kind of line end is rare.
        if (!cr_known_ || cr_ < pos_) {
            cr_ = text_.find('\r', pos_);
            cr_known_ = true;
        }
        if (!lf_known_ || lf_ < pos_) {
            lf_ = text_.find('\n', pos_);
            lf_known_ = true;
        }
        const std::size_t end = std::min(cr_, lf_);
        if (end == std::string_view::npos) {
            line = text_.substr(pos_);
            pos_ = text_.size();
            return true;
        }
        line = text_.substr(pos_, end - pos_);
        pos_ = end + (end == cr_ && lf_ == end + 1 ? 2 : 1);
        return true;
    }
    bool at_end() const { return pos_ >= text_.size(); }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t cr_ = 0, lf_ = 0;  // npos once none is left
    bool cr_known_ = false, lf_known_ = false;
};

}  // namespace tavimor
