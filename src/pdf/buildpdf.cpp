// buildpdf: the markup in a script variable becomes a PDF document stored
// back into the same variable.
#include <string_view>

#include "frame/call.h"
#include "frame/text_helpers.h"
#include "frame/variables.h"
#include "pdf/document_clock.h"
#include "pdf/page_layout.h"

using namespace tavimor;

namespace {

// The answers of buildpdf (docs/pdf.md).
constexpr std::string_view stored = "0";
constexpr std::string_view not_stored = "1";  // the variable keeps the markup

}  // namespace

// buildpdf(variable [, title [, subject [, author]]]) -> "0", "1"
TAVIMOR_FUNCTION(buildpdf) {
    if (call.holds_nul(0)) return std::string(not_stored);
    const std::string name = call.upper_trimmed(0);
    const std::string markup = getvariable(name);
    const std::string document =
        pdf::make_document(markup, call.trimmed(1), call.trimmed(2), call.trimmed(3), pdf::current_stamp());
    return std::string(setvariable(name, document) ? stored : not_stored);
}
