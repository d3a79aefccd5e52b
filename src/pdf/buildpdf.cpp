// buildpdf: the markup in a script variable becomes a PDF document stored
// back into the same variable.
#include "frame/call.h"
#include "frame/text_helpers.h"
#include "frame/variables.h"
#include "pdf/document_clock.h"
#include "pdf/page_layout.h"

using namespace tavimor;

TAVIMOR_FUNCTION(buildpdf) {
    const std::string name = upper(trim(call.arg(0)));
    const std::string markup = getvariable(name);
    const std::string document = pdf::makedocument(markup, trim(call.arg(1)), trim(call.arg(2)),
                                                   trim(call.arg(3)), pdf::currentstamp());
    return setvariable(name, document) ? "0" : "1";
}
