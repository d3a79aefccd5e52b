// The moment a document is made: the local clock, or, for reproducible
// documents, the moment that SOURCE_DATE_EPOCH names.
#pragma once

#include "pdf/page_layout.h"

namespace tavimor::pdf {

// Reads the moment and writes it out for the information dictionary and
// the label placeholders.
Stamp current_stamp();

}  // namespace tavimor::pdf
