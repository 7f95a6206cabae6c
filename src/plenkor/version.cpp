/*
 * Answers the library's version as a fixed string of static lifetime.
 */
#include "plenkor/plenkor.h"

namespace plenkor {

const char* plenkorversion() { return "plenkor v1.16 (Feb 18 2000)"; }

}  // namespace plenkor
