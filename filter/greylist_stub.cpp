// Stand-in for the greylist store until it lands: every test fails with
// generr, silently.
#include "greylist.h"

namespace dova {

int GreylistCheck(const Settings&, const Envelope&) { return -1; }

int Cleanup(const Settings&) { return -1; }

}  // namespace dova
